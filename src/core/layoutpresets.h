#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>

// The reader's named pane layouts: which panes a layout shows, their widths
// as shares of the pane row, and their order. Names are trimmed and unique
// without regard to case. The stored document also travels with the
// account's synced preferences.
class LayoutPresets : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY currentChanged)

public:
    explicit LayoutPresets(QObject *parent = nullptr);

    static QString settingsKey();
    static bool isValidDocument(const QString &text);

    QStringList names() const;
    QString current() const { return m_current; }
    void setCurrent(const QString &name);

    Q_INVOKABLE void save(const QString &name, const QVariantMap &snapshot);
    Q_INVOKABLE QVariantMap load(const QString &name) const;
    Q_INVOKABLE bool rename(const QString &from, const QString &to);
    Q_INVOKABLE bool remove(const QString &name);
    Q_INVOKABLE bool contains(const QString &name) const;
    Q_INVOKABLE QString existingName(const QString &name) const;
    Q_INVOKABLE QVariantMap resolve(const QString &name, double contentWidth, const QVariantMap &minimums) const;
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void namesChanged();
    void currentChanged();
    void presetsChanged();

private:
    int indexOf(const QString &name) const;
    void replaceList(const QJsonArray &presets);
    void persist();

    QSettings m_store;
    QJsonArray m_presets;
    QString m_current;
    bool m_renamingCurrent = false;
};
