#pragma once

#include <QProcess>
#include <QUrl>

// The model stand-in program, vellora-model-standin, run as a reader runs it
// by hand, on a free port of 127.0.0.1: the tests that drive a service
// against it keep the README's way of trying the model features working.
class ModelStandInProgram
{
public:
    ~ModelStandInProgram();

    // Starts the program and waits until it says where it listens.
    bool start();
    // Where it listens, with the path "/": the base address a reader enters.
    QUrl url() const { return m_url; }
    // The requests it has answered, one "METHOD /path tool=name" line each.
    QStringList requests();
    QString errorString() const { return m_error; }

private:
    void readOutput();

    QProcess m_process;
    QUrl m_url;
    QByteArray m_output;
    QString m_error;
};
