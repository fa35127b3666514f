#pragma once

#include "webrtc/DesktopCapturer.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <optional>

namespace zuno {

// Controller of the screen picker ("Paylasmak istediginizi secin"): the sources
// of the desktop capturer with live thumbnails, two tabs (whole screen, window),
// a 3 s refresh of the list, and the result: the chosen source or none. One per
// open dialog; UI thread only.
class DesktopScreenSelectDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int sourceType READ sourceTypeValue WRITE setSourceTypeValue NOTIFY sourceTypeChanged)
    Q_PROPERTY(QVariantList sources READ sourcesModel NOTIFY sourcesChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY selectedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)
public:
    using Type = webrtc::DesktopCaptureSource::Type;
    using Done = std::function<void(const std::optional<webrtc::DesktopCaptureSource> &source)>;
    static constexpr int kRefreshMs = 3000;

    // `capturer` must outlive the dialog; `done` runs once when the dialog closes.
    DesktopScreenSelectDialogState(webrtc::DesktopCapturer *capturer, Done done, QObject *parent = nullptr);
    ~DesktopScreenSelectDialogState() override;

    // Subscribes to the capturer and loads the sources (called once the dialog shows).
    Q_INVOKABLE void start();

    Type sourceType() const { return m_sourceType; }
    int sourceTypeValue() const { return int(m_sourceType); }
    void setSourceTypeValue(int type) { onTabChanged(Type(type)); }
    // Choosing the selected tab does nothing; another one clears the selection and reloads.
    void onTabChanged(Type type);

    // The known sources of the selected type, in order.
    QList<webrtc::DesktopCaptureSource> visibleSources() const;
    QVariantList sourcesModel() const;
    Q_INVOKABLE QImage thumbnail(const QString &id) const;
    QString selectedId() const { return m_selected ? m_selected->id : QString(); }
    std::optional<webrtc::DesktopCaptureSource> selected() const { return m_selected; }
    bool canShare() const { return m_selected.has_value() && !m_finished; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool isFinished() const { return m_finished; }
    bool refreshRunning() const { return m_refreshTimer.isActive(); }

    Q_INVOKABLE void selectSource(const QString &id);
    // "Paylas": closes with the selection (nothing without one).
    Q_INVOKABLE void share();
    // "Iptal", the close button, or the dialog going away: closes with none.
    Q_INVOKABLE void cancel();

signals:
    void sourceTypeChanged();
    void sourcesChanged();
    void selectedChanged();
    void loadingChanged();
    void errorChanged();
    void finishedChanged();
    void thumbnailChanged(const QString &id);

private:
    void loadSources();
    void putSource(const webrtc::DesktopCaptureSource &source);
    void removeSource(const webrtc::DesktopCaptureSource &source);
    void close(const std::optional<webrtc::DesktopCaptureSource> &result);
    void setSelected(const std::optional<webrtc::DesktopCaptureSource> &source);

    QPointer<webrtc::DesktopCapturer> m_capturer;
    Done m_done;
    Type m_sourceType = Type::Screen;
    QList<webrtc::DesktopCaptureSource> m_sources; // ordered; unique ids
    QHash<QString, int> m_thumbnailRevisions;      // bumped on each new thumbnail, for the view's image URLs
    std::optional<webrtc::DesktopCaptureSource> m_selected;
    bool m_loading = true;
    QString m_error;
    bool m_finished = false;
    quint64 m_loadGeneration = 0;
    QList<QMetaObject::Connection> m_subscriptions;
    QTimer m_refreshTimer;
};

} // namespace zuno
