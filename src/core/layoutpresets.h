#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The reader's named pane layouts: which panes a layout shows, their widths
// as shares of the pane row, and their order. Names are trimmed and unique
// without regard to case. The stored document also travels with the
// account's synced preferences, where two machines' lists merge by name. A
// layout records when it was last saved ("savedAt"), so that of two
// machines' changes to one name the newer can be told.
class LayoutPresets : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY currentChanged)

public:
    explicit LayoutPresets(QObject *parent = nullptr);

    static QString settingsKey();
    static bool isValidDocument(const QString &text);
    // The three-way merge of two stored documents against the one both
    // started from, layout by layout (names compared without regard to
    // case): a layout changed, added, renamed or removed on one side only
    // takes that change; one changed on both keeps the newer save, and the
    // other side's is kept as a layout of its own under a name of its own,
    // which keptAside receives. An empty text is an empty list; nothing
    // when local or server cannot be read, so that no side is taken as
    // empty.
    static std::optional<QString> mergeDocuments(
        const QString &base, const QString &local, const QString &server, QStringList *keptAside = nullptr);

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
