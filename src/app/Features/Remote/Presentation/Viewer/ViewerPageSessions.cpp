/*
 * Holds the open session entries as a flat Qt list model whose rows are added, removed or reset
 * one change at a time, each time followed by countChanged. Views read each entry through the
 * roles published in roleNames. The formatted code is computed on each read from the stored code.
 */
#include "ViewerPageSessions.h"

#include "ViewerConnectionCode.h"

namespace zuno {

int ViewerPageSessions::indexOf(const QString &id) const
{
    // A linear scan; the first match wins and -1 means the id is not present.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id)
            return i;
    }
    return -1;
}

void ViewerPageSessions::append(const ViewerSessionEntry &entry)
{
    const int row = int(m_entries.size());
    // The view is told of exactly one new row at the end. countChanged follows only after the
    // model is consistent again.
    beginInsertRows({}, row, row);
    m_entries.append(entry);
    endInsertRows();
    emit countChanged();
}

void ViewerPageSessions::removeAt(int index)
{
    // Out-of-range indexes, including -1 from indexOf, are ignored without any signal.
    if (index < 0 || index >= m_entries.size())
        return;
    beginRemoveRows({}, index, index);
    m_entries.removeAt(index);
    endRemoveRows();
    emit countChanged();
}

void ViewerPageSessions::clear()
{
    // An empty list emits nothing. Otherwise a full reset replaces the individual row removals.
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
    emit countChanged();
}

int ViewerPageSessions::rowCount(const QModelIndex &parent) const
{
    // The list is flat: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ViewerPageSessions::data(const QModelIndex &index, int role) const
{
    // Rows past the end and unknown roles give an invalid QVariant.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const ViewerSessionEntry &e = m_entries.at(index.row());
    switch (role) {
    case IdRole: return e.id;
    case CodeRole: return e.code;
    case FormattedCodeRole: return ViewerConnectionCode::formatHostCode(e.code);
    case PasswordRole: return e.password;
    case SilentReconnectRole: return e.silentReconnect;
    case ResumeTokenRole: return e.resumeToken;
    default: return {};
    }
}

QHash<int, QByteArray> ViewerPageSessions::roleNames() const
{
    return {{IdRole, "sessionId"},
            {CodeRole, "code"},
            {FormattedCodeRole, "formattedCode"},
            {PasswordRole, "password"},
            {SilentReconnectRole, "silentReconnect"},
            {ResumeTokenRole, "resumeToken"}};
}

} // namespace zuno
