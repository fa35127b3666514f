#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace zuno {

namespace platform { class PreferencesStore; }
class SystemToastService;

enum class ToastType { Success, Error, Warning, Info };
enum class ToastPlacement { TopRight, BottomRight };

// Toasts and the confirmation modal of one window instance. Controllers call
// show()/confirm(); the QML overlay (ToastOverlay.qml, ConfirmModal.qml) draws
// the model and answers confirmations. Each toast lives 3 s from its creation,
// then leaves with a 400 ms animation; the close button or a swipe ends it early.
class ZunoToast : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int placement READ placementValue NOTIFY placementChanged)
public:
    static constexpr int kDisplayMs = 3000;
    static constexpr int kAnimationMs = 400;
    static const QString kPlacementKey;

    enum Roles { IdRole = Qt::UserRole + 1, MessageRole, TypeRole, LabelRole, AccentRole, PlacementRole, LeavingRole };
    Q_ENUM(Roles)

    ZunoToast(platform::PreferencesStore &preferences, SystemToastService *systemToasts = nullptr,
              QObject *parent = nullptr);

    void show(const QString &message, ToastType type);
    Q_INVOKABLE void showFromQml(const QString &message, int type) { show(message, ToastType(type)); }
    Q_INVOKABLE void dismiss(int id);

    // Resolves with true (confirm), false (cancel) or nullopt (barrier click).
    using ConfirmDone = std::function<void(std::optional<bool>)>;
    void confirm(const QString &title, const QString &message, const QString &icon, const QString &confirmText,
                 bool isDestructive, ConfirmDone done, const QString &cancelText = QStringLiteral("Vazgec"));
    // Called by the modal: 1 confirm, 0 cancel, -1 closed without an answer.
    Q_INVOKABLE void answerConfirm(int id, int answer);
    // For views: opens the modal and returns its id; the answer comes with confirmAnswered.
    Q_INVOKABLE int confirmFromQml(const QString &title, const QString &message, const QString &icon,
                                   const QString &confirmText, bool isDestructive,
                                   const QString &cancelText = QStringLiteral("Vazgec"));
    int pendingConfirmations() const { return int(m_confirms.size()); }

    ToastPlacement getPlacement();
    void setPlacement(ToastPlacement placement);
    int placementValue() const { return int(m_placement); }

    static QString label(ToastType type);
    static QString accent(ToastType type);
    static QString systemTitle(ToastType type);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void placementChanged();
    void toastShown(const QString &message, zuno::ToastType type);
    void confirmRequested(int id, const QString &title, const QString &message, const QString &icon,
                          const QString &confirmText, const QString &cancelText, bool isDestructive);
    void confirmClosed(int id);
    void confirmAnswered(int id, int answer);

private:
    struct Entry {
        int id;
        QString message;
        ToastType type;
        ToastPlacement placement;
        bool leaving = false;
    };
    void ensurePlacementLoaded();
    int rowOf(int id) const;
    void remove(int id);

    platform::PreferencesStore &m_preferences;
    QPointer<SystemToastService> m_systemToasts;
    QList<Entry> m_entries;
    int m_nextId = 1;
    ToastPlacement m_placement = ToastPlacement::TopRight;
    bool m_placementLoaded = false;
    QHash<int, ConfirmDone> m_confirms;
};

} // namespace zuno
