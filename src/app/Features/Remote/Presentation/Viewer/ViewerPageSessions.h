#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace zuno {

// One open session of the workspace, in tab order.
struct ViewerSessionEntry {
    QString id;       // UUID v4 made when the connection was opened; kept across windows
    QString code;     // seven digits, no blanks
    QString password; // as typed, trimmed; never logged
    bool silentReconnect = false; // true for a session that came back from a detached window
    QString resumeToken;          // the host's approval token a returned session carried
};

// The open sessions as a list model, so that the tabs and panes of the page
// are inserted and removed one by one: the panes of other tabs stay alive.
class ViewerPageSessions : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles { IdRole = Qt::UserRole + 1, CodeRole, FormattedCodeRole, PasswordRole, SilentReconnectRole, ResumeTokenRole };

    using QAbstractListModel::QAbstractListModel;

    const QList<ViewerSessionEntry> &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    int indexOf(const QString &id) const;
    void append(const ViewerSessionEntry &entry);
    void removeAt(int index);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<ViewerSessionEntry> m_entries;
};

} // namespace zuno
