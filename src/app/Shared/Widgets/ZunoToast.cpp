/*
 * A list model of toasts plus a registry of pending confirmations, sharing one id counter. show()
 * appends a row stamped with the current placement, mirrors the message to the system service and
 * schedules a dismiss. dismiss() marks the row as leaving, so QML can animate it, and removes the
 * row after the animation time. confirm() stores its callback under a new id and signals the
 * modal; answerConfirm() takes that callback out exactly once. The placement is read from
 * preferences the first time it is needed, unless setPlacement() came first.
 */
#include "ZunoToast.h"

#include "Core/Services/SystemToastService.h"
#include "platform/PreferencesStore.h"

namespace zuno {

const QString ZunoToast::kPlacementKey = QStringLiteral("zuno_ui_toast_placement");

ZunoToast::ZunoToast(platform::PreferencesStore &preferences, SystemToastService *systemToasts, QObject *parent)
    : QAbstractListModel(parent), m_preferences(preferences), m_systemToasts(systemToasts)
{
}

QString ZunoToast::label(ToastType type)
{
    switch (type) {
    case ToastType::Success: return QStringLiteral("Basarili");
    case ToastType::Error: return QStringLiteral("Hata");
    case ToastType::Warning: return QStringLiteral("Uyari");
    case ToastType::Info: return QStringLiteral("Bilgi");
    }
    // Reached only for a value outside the enum, such as an unchecked int from showFromQml, and
    // yields an empty string.
    return {};
}

QString ZunoToast::accent(ToastType type)
{
    switch (type) {
    case ToastType::Success: return QStringLiteral("#1DB954");
    case ToastType::Error: return QStringLiteral("#EF4444");
    case ToastType::Warning: return QStringLiteral("#F59E0B");
    case ToastType::Info: return QStringLiteral("#3B82F6");
    }
    return {};
}

QString ZunoToast::systemTitle(ToastType type)
{
    return QStringLiteral("Zuno - ") + label(type);
}

void ZunoToast::ensurePlacementLoaded()
{
    // The preference read is synchronous here, so concurrent callers cannot race.
    if (m_placementLoaded)
        return;
    // Marked loaded before reading, so a failed read is not retried.
    m_placementLoaded = true;
    // The store is opened if needed. If it cannot be opened, nothing is read.
    const auto stored = m_preferences.isOpen() || m_preferences.open() ? m_preferences.getString(kPlacementKey)
                                                                        : std::nullopt;
    // Only the exact text "bottomRight" selects bottom-right. A missing or unknown value falls
    // back to top-right.
    const ToastPlacement p = stored && *stored == QLatin1String("bottomRight") ? ToastPlacement::BottomRight
                                                                                : ToastPlacement::TopRight;
    if (p != m_placement) {
        m_placement = p;
        emit placementChanged();
    }
}

ToastPlacement ZunoToast::getPlacement()
{
    ensurePlacementLoaded();
    return m_placement;
}

void ZunoToast::setPlacement(ToastPlacement placement)
{
    // Marking it loaded keeps a later first read from overwriting this choice with the stored
    // value.
    m_placementLoaded = true;
    if (placement != m_placement) {
        m_placement = placement;
        emit placementChanged();
    }
    // The preference is written even when the placement did not change.
    m_preferences.setString(kPlacementKey, placement == ToastPlacement::BottomRight ? QStringLiteral("bottomRight")
                                                                                    : QStringLiteral("topRight"));
}

void ZunoToast::show(const QString &message, ToastType type)
{
    ensurePlacementLoaded();
    // Ids, unlike rows, stay stable as rows are removed, so the timers look entries up by id.
    const int id = m_nextId++;
    // Newest toast is drawn on top: it is the last row.
    beginInsertRows({}, int(m_entries.size()), int(m_entries.size()));
    // Each toast keeps the placement it was shown with, so a later change does not move it.
    m_entries.append(Entry{id, message, type, m_placement});
    endInsertRows();
    // If the toast was closed early, this call finds it leaving or already gone and does nothing.
    QTimer::singleShot(kDisplayMs, this, [this, id]() { dismiss(id); });
    if (m_systemToasts)
        m_systemToasts->show(message, systemTitle(type));
    emit toastShown(message, type);
}

int ZunoToast::rowOf(int id) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id)
            return i;
    }
    return -1;
}

void ZunoToast::dismiss(int id)
{
    const int row = rowOf(id);
    // A second dismiss, for example the timer after the close button, is ignored, so removal is
    // scheduled only once.
    if (row < 0 || m_entries[row].leaving)
        return;
    m_entries[row].leaving = true;
    const QModelIndex idx = index(row);
    emit dataChanged(idx, idx, {LeavingRole});
    QTimer::singleShot(kAnimationMs, this, [this, id]() { remove(id); });
}

void ZunoToast::remove(int id)
{
    const int row = rowOf(id);
    // The row may already be gone.
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

void ZunoToast::confirm(const QString &title, const QString &message, const QString &icon, const QString &confirmText,
                        bool isDestructive, ConfirmDone done, const QString &cancelText)
{
    const int id = m_nextId++;
    m_confirms.insert(id, std::move(done));
    emit confirmRequested(id, title, message, icon, confirmText, cancelText, isDestructive);
}

void ZunoToast::answerConfirm(int id, int answer)
{
    auto it = m_confirms.find(id);
    if (it == m_confirms.end())
        return;
    // The callback is taken out and erased before it runs, so a second answer with the same id
    // returns early.
    ConfirmDone done = std::move(it.value());
    m_confirms.erase(it);
    emit confirmClosed(id);
    // Answers are reduced to three values: 1 stays 1, any negative becomes -1, and anything else
    // (such as 2) becomes 0. The callback gets nullopt, true or false to match.
    emit confirmAnswered(id, answer < 0 ? -1 : answer == 1 ? 1 : 0);
    if (done)
        done(answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
}

int ZunoToast::confirmFromQml(const QString &title, const QString &message, const QString &icon,
                              const QString &confirmText, bool isDestructive, const QString &cancelText)
{
    // This reads the id that confirm() is about to take, since confirm() does not return it. The
    // callback is empty, so the answer arrives only through confirmAnswered.
    const int id = m_nextId;
    confirm(title, message, icon, confirmText, isDestructive, {}, cancelText);
    return id;
}

int ZunoToast::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ZunoToast::data(const QModelIndex &index, int role) const
{
    // Guards against an index for a row that has since been removed.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries[index.row()];
    switch (role) {
    case IdRole: return e.id;
    case MessageRole: return e.message;
    case TypeRole: return int(e.type);
    case LabelRole: return label(e.type);
    case AccentRole: return accent(e.type);
    case PlacementRole: return int(e.placement);
    case LeavingRole: return e.leaving;
    default: return {};
    }
}

QHash<int, QByteArray> ZunoToast::roleNames() const
{
    return {{IdRole, "toastId"},     {MessageRole, "message"},     {TypeRole, "type"},   {LabelRole, "label"},
            {AccentRole, "accent"}, {PlacementRole, "placement"}, {LeavingRole, "leaving"}};
}

} // namespace zuno
