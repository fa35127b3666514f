/*
 * Holds the root state of one window: the dark/light theme persisted in preferences, the locale,
 * and the detached viewer window context. Only the main window gets a frame controller, relays
 * localization changes and initializes localization. A detached window reports a fixed locale and
 * has a null frame.
 */
#include "ZunoAppState.h"

#include "App/Widgets/DesktopWindowFrameState.h"
#include "Core/AppContext.h"
#include "Core/Localization/AppLocalizationService.h"
#include "platform/PreferencesStore.h"

namespace zuno {

const QString ZunoAppState::kThemeKey = QStringLiteral("zuno_theme_mode");

ZunoAppState::ZunoAppState(AppContext &context, std::optional<ViewerDetachedWindowContext> detachedContext,
                           QObject *parent)
    : QObject(parent), m_context(context), m_detached(std::move(detachedContext))
{
    loadThemeMode();
    if (!m_detached) {
        m_frame = new DesktopWindowFrameState(m_context, this);
        // Connected before init, so any change signal init emits is already relayed as
        // localeChanged.
        connect(&m_context.localization(), &AppLocalizationService::changed, this, &ZunoAppState::localeChanged);
        m_context.localization().init();
    }
}

ZunoAppState::~ZunoAppState() = default;

QString ZunoAppState::detachedKey() const
{
    return m_detached ? QStringLiteral("detached-") + m_detached->session.id : QString();
}

QVariantMap ZunoAppState::detachedSession() const
{
    return m_detached ? m_detached->session.toJson().toVariantMap() : QVariantMap();
}

QString ZunoAppState::locale() const
{
    return m_detached ? QStringLiteral("tr") : m_context.localization().currentCode();
}

void ZunoAppState::loadThemeMode()
{
    const auto stored = m_context.preferences().getString(kThemeKey);
    // Dark unless the stored value is exactly "light"; a missing or any other value gives dark.
    const bool dark = !(stored && *stored == QLatin1String("light"));
    if (dark != m_dark) {
        m_dark = dark;
        emit themeChanged();
    }
}

void ZunoAppState::toggleTheme()
{
    m_dark = !m_dark;
    emit themeChanged();
    // Writes an explicit word, which loadThemeMode reads back on the next start.
    m_context.preferences().setString(kThemeKey, m_dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

} // namespace zuno
