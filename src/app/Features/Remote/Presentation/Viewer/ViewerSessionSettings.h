#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

namespace zuno {

// Direction of text clipboard synchronisation. The order is part of the
// contract: the summary label is picked by index.
enum class ClipboardSyncMode { disabled, bidirectional, hostToViewer, viewerToHost };
enum class AudioQualityProfile { low, medium, high };
// Presets of the settings dialog; not stored in the record.
enum class ConnectionQualityProfile { fast, balanced, quality };

QString wireString(ClipboardSyncMode mode);
QString segmentLabel(ClipboardSyncMode mode);
// "Host -> Viewer" (blanks around the arrow), unlike the segment label.
QString summaryLabel(ClipboardSyncMode mode);
QString diagnosticName(ClipboardSyncMode mode); // "ClipboardSyncMode.bidirectional"
std::optional<ClipboardSyncMode> clipboardSyncModeFromWire(const QString &text);
bool viewerSendsClipboard(ClipboardSyncMode mode);
bool viewerAppliesHostClipboard(ClipboardSyncMode mode);

QString wireString(AudioQualityProfile profile);
QString label(AudioQualityProfile profile);
QString diagnosticName(AudioQualityProfile profile);
std::optional<AudioQualityProfile> audioQualityProfileFromWire(const QString &text);

QString label(ConnectionQualityProfile profile);
QString diagnosticName(ConnectionQualityProfile profile);

// A subset of the settings fields, for copyWith: every field that holds a value
// replaces the record's one. Use designated initialisers:
//   settings.copyWith({.targetFps = 30, .resolutionScale = 0.75})
struct ViewerSessionSettingsChange {
    std::optional<bool> fitContain = std::nullopt;
    std::optional<double> pointerSpeed = std::nullopt;
    std::optional<bool> audioEnabled = std::nullopt;
    std::optional<bool> showRemoteCursor = std::nullopt;
    std::optional<bool> hideHostCursor = std::nullopt;
    std::optional<bool> relativeMouseMode = std::nullopt;
    std::optional<double> relativePointerSensitivity = std::nullopt;
    std::optional<double> scrollSensitivity = std::nullopt;
    std::optional<bool> suppressLocalShortcuts = std::nullopt;
    std::optional<bool> adaptiveQuality = std::nullopt;
    std::optional<int> targetFps = std::nullopt;
    std::optional<double> resolutionScale = std::nullopt;
    std::optional<ClipboardSyncMode> clipboardSyncMode = std::nullopt;
    std::optional<bool> autoAcceptFiles = std::nullopt;
    std::optional<int> maxFileSizeMb = std::nullopt;
    std::optional<AudioQualityProfile> audioQuality = std::nullopt;
    std::optional<bool> autoReconnect = std::nullopt;
    std::optional<int> keepAliveSeconds = std::nullopt;
};

class ViewerSessionSettings;
// Records are compared by instance: every change makes a new one, and a pane
// notices a change by comparing pointers.
using ViewerSessionSettingsPtr = std::shared_ptr<const ViewerSessionSettings>;

// The tuning values of one viewer session. Immutable; lives in memory only.
class ViewerSessionSettings {
public:
    ViewerSessionSettings() = default;

    static ViewerSessionSettingsPtr defaults();

    bool fitContain() const { return m_fitContain; }
    double pointerSpeed() const { return m_pointerSpeed; }
    bool audioEnabled() const { return m_audioEnabled; }
    bool showRemoteCursor() const { return m_showRemoteCursor; }
    bool hideHostCursor() const { return m_hideHostCursor; }
    bool relativeMouseMode() const { return m_relativeMouseMode; }
    double relativePointerSensitivity() const { return m_relativePointerSensitivity; }
    double scrollSensitivity() const { return m_scrollSensitivity; }
    bool suppressLocalShortcuts() const { return m_suppressLocalShortcuts; }
    bool adaptiveQuality() const { return m_adaptiveQuality; }
    int targetFps() const { return m_targetFps; }
    double resolutionScale() const { return m_resolutionScale; }
    ClipboardSyncMode clipboardSyncMode() const { return m_clipboardSyncMode; }
    bool autoAcceptFiles() const { return m_autoAcceptFiles; }
    int maxFileSizeMb() const { return m_maxFileSizeMb; }
    AudioQualityProfile audioQuality() const { return m_audioQuality; }
    bool autoReconnect() const { return m_autoReconnect; }
    int keepAliveSeconds() const { return m_keepAliveSeconds; }

    ViewerSessionSettingsPtr copyWith(const ViewerSessionSettingsChange &change) const;
    // The runtime map sent to the host in "session-settings", keys in the
    // record's field order, values unclamped.
    QJsonObject toRuntimeMap() const;
    // The same map as JSON text with its keys in that order (QJsonObject sorts).
    QString toRuntimeMapJson() const;
    // The "session-settings" message carrying the runtime map.
    QString toSessionSettingsMessage() const;

    // Which preset the dialog highlights.
    ConnectionQualityProfile recognizedProfile() const;
    // copyWith of the preset's four fields (adaptiveQuality, targetFps,
    // resolutionScale, audioQuality); everything else is kept.
    ViewerSessionSettingsPtr withProfile(ConnectionQualityProfile profile) const;

    // Slider conversions of the settings dialog.
    static int targetFpsFromSlider(double value);
    static int wholeNumberFromSlider(double value);

private:
    bool m_fitContain = true;
    double m_pointerSpeed = 1.0;
    bool m_audioEnabled = true;
    bool m_showRemoteCursor = true;
    bool m_hideHostCursor = true;
    bool m_relativeMouseMode = false;
    double m_relativePointerSensitivity = 1.0;
    double m_scrollSensitivity = 1.0;
    bool m_suppressLocalShortcuts = true;
    bool m_adaptiveQuality = true;
    int m_targetFps = 60;
    double m_resolutionScale = 1.0;
    ClipboardSyncMode m_clipboardSyncMode = ClipboardSyncMode::bidirectional;
    bool m_autoAcceptFiles = false;
    int m_maxFileSizeMb = 200;
    AudioQualityProfile m_audioQuality = AudioQualityProfile::high;
    bool m_autoReconnect = true;
    int m_keepAliveSeconds = 15;
};

// The clamped values a session actually works with. The quality fields are
// not kept: only the host applies them.
struct ViewerSessionWorkingCopies {
    bool fitContain = true;
    double pointerSpeed = 1.0;
    bool audioEnabled = true;
    bool showRemoteCursor = true;
    bool hideHostCursor = true;
    bool relativeMouseMode = false;
    double relativePointerSensitivity = 1.0;
    double scrollSensitivity = 1.0;
    bool suppressLocalShortcuts = true;
    ClipboardSyncMode clipboardSyncMode = ClipboardSyncMode::bidirectional;
    bool autoAcceptFiles = false;
    qint64 maxFileBytes = 200LL * 1048576;
    int maxFileSizeMb = 200; // unclamped, for the texts that quote the limit
    bool autoReconnect = true;
    int keepAliveSeconds = 15;

    static ViewerSessionWorkingCopies from(const ViewerSessionSettings &settings);
};

} // namespace zuno

// Carried in a QVariant from the workspace's settings map to a pane through QML.
Q_DECLARE_METATYPE(zuno::ViewerSessionSettingsPtr)
