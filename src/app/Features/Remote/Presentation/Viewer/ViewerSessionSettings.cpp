/*
 * Turns the settings enums into wire strings, Turkish labels and diagnostic names, and parses wire
 * strings back. It also builds new immutable settings records from an old one plus optional
 * overrides, and turns a record into the runtime map and the ordered "session-settings" JSON text.
 * It recognises and applies the dialog's quality presets, converts slider values, and derives the
 * clamped working copies a pane uses. runtimeEntries is the single list of runtime keys and their
 * order, so toRuntimeMap and toRuntimeMapJson cannot drift apart.
 */
#include "ViewerSessionSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zuno {

namespace {

// One JSON value as compact text (Qt does the escaping and number format).
QString jsonText(const QJsonValue &value)
{
    // QJsonDocument only serialises arrays and objects, so the value is wrapped in a one-element
    // array and the brackets are cut off: the string fitContain becomes ["fitContain"] and then
    // "fitContain" with its quotes, and true becomes [true] and then true.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The runtime map's entries in the record's field order.
QList<std::pair<QString, QJsonValue>> runtimeEntries(const ViewerSessionSettings &s)
{
    // Any new record field has to be added here, or neither the map nor the message will carry it.
    // Enums go out as their wire strings, not as numbers.
    return {
        {QStringLiteral("fitContain"), s.fitContain()},
        {QStringLiteral("pointerSpeed"), s.pointerSpeed()},
        {QStringLiteral("audioEnabled"), s.audioEnabled()},
        {QStringLiteral("showRemoteCursor"), s.showRemoteCursor()},
        {QStringLiteral("hideHostCursor"), s.hideHostCursor()},
        {QStringLiteral("relativeMouseMode"), s.relativeMouseMode()},
        {QStringLiteral("relativePointerSensitivity"), s.relativePointerSensitivity()},
        {QStringLiteral("scrollSensitivity"), s.scrollSensitivity()},
        {QStringLiteral("suppressLocalShortcuts"), s.suppressLocalShortcuts()},
        {QStringLiteral("adaptiveQuality"), s.adaptiveQuality()},
        {QStringLiteral("targetFps"), s.targetFps()},
        {QStringLiteral("resolutionScale"), s.resolutionScale()},
        {QStringLiteral("clipboardSyncMode"), wireString(s.clipboardSyncMode())},
        {QStringLiteral("autoAcceptFiles"), s.autoAcceptFiles()},
        {QStringLiteral("maxFileSizeMb"), s.maxFileSizeMb()},
        {QStringLiteral("audioQuality"), wireString(s.audioQuality())},
        {QStringLiteral("autoReconnect"), s.autoReconnect()},
        {QStringLiteral("keepAliveSeconds"), s.keepAliveSeconds()},
    };
}

// A factor that is not a number would poison every position: take the default.
double clampFactor(double value, double lo, double hi)
{
    // NaN or infinity falls back to 1.0 rather than being clamped. A finite value is pulled into
    // range: pointerSpeed 2.0 against 0.7..1.7 gives 1.7. 1.0 lies inside every range used below.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : 1.0;
}

template<typename T>
void take(T &field, const std::optional<T> &value)
{
    // An empty optional keeps the record's current value, so a change that sets no fields yields
    // an equal copy.
    if (value)
        field = *value;
}

} // namespace

QString wireString(ClipboardSyncMode mode)
{
    // Each enumerator returns its own name. clipboardSyncModeFromWire depends on these exact
    // strings, so renaming one breaks parsing. A value outside the enum falls through to
    // bidirectional, which is also the record's default.
    switch (mode) {
    case ClipboardSyncMode::disabled: return QStringLiteral("disabled");
    case ClipboardSyncMode::bidirectional: return QStringLiteral("bidirectional");
    case ClipboardSyncMode::hostToViewer: return QStringLiteral("hostToViewer");
    case ClipboardSyncMode::viewerToHost: return QStringLiteral("viewerToHost");
    }
    return QStringLiteral("bidirectional");
}

QString segmentLabel(ClipboardSyncMode mode)
{
    switch (mode) {
    case ClipboardSyncMode::disabled: return QStringLiteral("Kapali");
    case ClipboardSyncMode::bidirectional: return QStringLiteral("Cift Yon");
    case ClipboardSyncMode::hostToViewer: return QStringLiteral("Host->Viewer");
    case ClipboardSyncMode::viewerToHost: return QStringLiteral("Viewer->Host");
    }
    return {};
}

QString summaryLabel(ClipboardSyncMode mode)
{
    switch (mode) {
    case ClipboardSyncMode::disabled: return QStringLiteral("Kapali");
    case ClipboardSyncMode::bidirectional: return QStringLiteral("Cift Yon");
    case ClipboardSyncMode::hostToViewer: return QStringLiteral("Host -> Viewer");
    case ClipboardSyncMode::viewerToHost: return QStringLiteral("Viewer -> Host");
    }
    return {};
}

QString diagnosticName(ClipboardSyncMode mode)
{
    // Built from the wire string, e.g. hostToViewer gives "ClipboardSyncMode.hostToViewer".
    return QStringLiteral("ClipboardSyncMode.") + wireString(mode);
}

std::optional<ClipboardSyncMode> clipboardSyncModeFromWire(const QString &text)
{
    // Inverts wireString by trying every enumerator. The match is exact and case-sensitive, and
    // unknown or empty text gives nullopt, leaving the fallback to the caller.
    for (ClipboardSyncMode m : {ClipboardSyncMode::disabled, ClipboardSyncMode::bidirectional,
                                ClipboardSyncMode::hostToViewer, ClipboardSyncMode::viewerToHost})
        if (wireString(m) == text)
            return m;
    return std::nullopt;
}

bool viewerSendsClipboard(ClipboardSyncMode mode)
{
    // bidirectional allows both directions and disabled allows neither. For example, hostToViewer
    // makes this false and viewerAppliesHostClipboard true.
    return mode == ClipboardSyncMode::bidirectional || mode == ClipboardSyncMode::viewerToHost;
}

bool viewerAppliesHostClipboard(ClipboardSyncMode mode)
{
    return mode == ClipboardSyncMode::bidirectional || mode == ClipboardSyncMode::hostToViewer;
}

QString wireString(AudioQualityProfile profile)
{
    switch (profile) {
    case AudioQualityProfile::low: return QStringLiteral("low");
    case AudioQualityProfile::medium: return QStringLiteral("medium");
    case AudioQualityProfile::high: return QStringLiteral("high");
    }
    // Out-of-range values map to high, the record's default audio quality.
    return QStringLiteral("high");
}

QString label(AudioQualityProfile profile)
{
    switch (profile) {
    case AudioQualityProfile::low: return QStringLiteral("Dusuk");
    case AudioQualityProfile::medium: return QStringLiteral("Orta");
    case AudioQualityProfile::high: return QStringLiteral("Yuksek");
    }
    return {};
}

QString diagnosticName(AudioQualityProfile profile)
{
    return QStringLiteral("AudioQualityProfile.") + wireString(profile);
}

std::optional<AudioQualityProfile> audioQualityProfileFromWire(const QString &text)
{
    for (AudioQualityProfile p : {AudioQualityProfile::low, AudioQualityProfile::medium, AudioQualityProfile::high})
        if (wireString(p) == text)
            return p;
    return std::nullopt;
}

QString label(ConnectionQualityProfile profile)
{
    switch (profile) {
    case ConnectionQualityProfile::fast: return QStringLiteral("Hizli");
    case ConnectionQualityProfile::balanced: return QStringLiteral("Dengeli");
    case ConnectionQualityProfile::quality: return QStringLiteral("Kalite");
    }
    return {};
}

QString diagnosticName(ConnectionQualityProfile profile)
{
    // Spelled out in full because connection profiles have no wire string to build on.
    switch (profile) {
    case ConnectionQualityProfile::fast: return QStringLiteral("ConnectionQualityProfile.fast");
    case ConnectionQualityProfile::balanced: return QStringLiteral("ConnectionQualityProfile.balanced");
    case ConnectionQualityProfile::quality: return QStringLiteral("ConnectionQualityProfile.quality");
    }
    return {};
}

ViewerSessionSettingsPtr ViewerSessionSettings::defaults()
{
    // Each call makes a new instance. Because records are compared by pointer, two calls count as
    // different records, which is why the pane keeps one defaults instance.
    return std::make_shared<const ViewerSessionSettings>();
}

ViewerSessionSettingsPtr ViewerSessionSettings::copyWith(const ViewerSessionSettingsChange &c) const
{
    // Works on a copy, so this record stays unchanged. The result is always a new instance, so a
    // pointer comparison reports a change even when every value is equal.
    ViewerSessionSettings s = *this;
    take(s.m_fitContain, c.fitContain);
    take(s.m_pointerSpeed, c.pointerSpeed);
    take(s.m_audioEnabled, c.audioEnabled);
    take(s.m_showRemoteCursor, c.showRemoteCursor);
    take(s.m_hideHostCursor, c.hideHostCursor);
    take(s.m_relativeMouseMode, c.relativeMouseMode);
    take(s.m_relativePointerSensitivity, c.relativePointerSensitivity);
    take(s.m_scrollSensitivity, c.scrollSensitivity);
    take(s.m_suppressLocalShortcuts, c.suppressLocalShortcuts);
    take(s.m_adaptiveQuality, c.adaptiveQuality);
    take(s.m_targetFps, c.targetFps);
    take(s.m_resolutionScale, c.resolutionScale);
    take(s.m_clipboardSyncMode, c.clipboardSyncMode);
    take(s.m_autoAcceptFiles, c.autoAcceptFiles);
    take(s.m_maxFileSizeMb, c.maxFileSizeMb);
    take(s.m_audioQuality, c.audioQuality);
    take(s.m_autoReconnect, c.autoReconnect);
    take(s.m_keepAliveSeconds, c.keepAliveSeconds);
    return std::make_shared<const ViewerSessionSettings>(std::move(s));
}

QJsonObject ViewerSessionSettings::toRuntimeMap() const
{
    QJsonObject map;
    // QJsonObject sorts its keys, so this map loses the field order; the text form below keeps it.
    for (const auto &[key, value] : runtimeEntries(*this))
        map.insert(key, value);
    return map;
}

QString ViewerSessionSettings::toRuntimeMapJson() const
{
    QString out = QStringLiteral("{");
    bool first = true;
    // The first flag puts commas only between entries, giving
    // {"fitContain":true,"pointerSpeed":...} in field order.
    for (const auto &[key, value] : runtimeEntries(*this)) {
        if (!first)
            out += u',';
        first = false;
        out += jsonText(key) + u':' + jsonText(value);
    }
    return out + u'}';
}

QString ViewerSessionSettings::toSessionSettingsMessage() const
{
    // The ordered runtime JSON is spliced in as the "settings" value:
    // {"type":"session-settings","settings":{"fitContain":true,...}}.
    return QStringLiteral("{\"type\":\"session-settings\",\"settings\":") + toRuntimeMapJson() + u'}';
}

ConnectionQualityProfile ViewerSessionSettings::recognizedProfile() const
{
    // fast is checked first, so low fps or a low scale wins whatever else is set: fps 60 with
    // scale 0.75 is fast. quality needs all three conditions, so the defaults (60, 1.0,
    // adaptiveQuality true) count as balanced.
    if (m_targetFps <= 30 || m_resolutionScale <= 0.8)
        return ConnectionQualityProfile::fast;
    if (m_targetFps >= 55 && m_resolutionScale >= 0.95 && !m_adaptiveQuality)
        return ConnectionQualityProfile::quality;
    return ConnectionQualityProfile::balanced;
}

ViewerSessionSettingsPtr ViewerSessionSettings::withProfile(ConnectionQualityProfile profile) const
{
    // Each preset is recognised again by recognizedProfile: fast (30, 0.75), balanced (45, 0.9,
    // adaptive) and quality (60, 1.0, not adaptive). Only these four fields change.
    switch (profile) {
    case ConnectionQualityProfile::fast:
        return copyWith({.adaptiveQuality = true, .targetFps = 30, .resolutionScale = 0.75,
                         .audioQuality = AudioQualityProfile::low});
    case ConnectionQualityProfile::balanced:
        return copyWith({.adaptiveQuality = true, .targetFps = 45, .resolutionScale = 0.9,
                         .audioQuality = AudioQualityProfile::medium});
    case ConnectionQualityProfile::quality:
        // quality breaks out to the shared return below, so an out-of-range profile value also
        // gets the quality preset.
        break;
    }
    return copyWith({.adaptiveQuality = false, .targetFps = 60, .resolutionScale = 1.0,
                     .audioQuality = AudioQualityProfile::high});
}

int ViewerSessionSettings::targetFpsFromSlider(double value)
{
    // Rounds to the nearest multiple of 5, with halves going away from zero: 47.4 gives 9.48, then
    // 9, then 45, while 47.5 gives 9.5, then 10, then 50.
    return int(std::lround(value / 5.0)) * 5;
}

int ViewerSessionSettings::wholeNumberFromSlider(double value)
{
    // std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return int(std::lround(value));
}

ViewerSessionWorkingCopies ViewerSessionWorkingCopies::from(const ViewerSessionSettings &s)
{
    ViewerSessionWorkingCopies w;
    w.fitContain = s.fitContain();
    w.pointerSpeed = clampFactor(s.pointerSpeed(), 0.7, 1.7);
    w.audioEnabled = s.audioEnabled();
    w.showRemoteCursor = s.showRemoteCursor();
    w.hideHostCursor = s.hideHostCursor();
    w.relativeMouseMode = s.relativeMouseMode();
    w.relativePointerSensitivity = clampFactor(s.relativePointerSensitivity(), 0.2, 2.5);
    w.scrollSensitivity = clampFactor(s.scrollSensitivity(), 0.2, 3.0);
    w.suppressLocalShortcuts = s.suppressLocalShortcuts();
    w.clipboardSyncMode = s.clipboardSyncMode();
    w.autoAcceptFiles = s.autoAcceptFiles();
    // The size is clamped to 1..2048 MB and widened to qint64 before the multiply, because 2048 ×
    // 1048576 = 2147483648 does not fit in an int. A limit of 0 becomes 1 MiB.
    w.maxFileBytes = qint64(std::clamp(s.maxFileSizeMb(), 1, 2048)) * 1048576;
    // Kept unclamped, so texts that quote the limit show the record's own number.
    w.maxFileSizeMb = s.maxFileSizeMb();
    w.autoReconnect = s.autoReconnect();
    // A negative value becomes 0 and anything above 60 becomes 60. The quality fields are not
    // copied; only the host applies them.
    w.keepAliveSeconds = std::clamp(s.keepAliveSeconds(), 0, 60);
    return w;
}

} // namespace zuno
