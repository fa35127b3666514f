/*
 * Drives the custom window frame. It forwards caption-button actions to the platform window
 * controller, mirrors its maximized state, and serves the privacy, terms and support texts the
 * footer opens. The legal texts start as built-in defaults and are replaced as a whole once
 * /api/settings/group/legal answers with a parsable array; loading covers that request. styledHtml
 * wraps a text in a theme-dependent style sheet for the modal. With no window controller in the
 * environment, the window actions do nothing and maximized stays false.
 */
#include "DesktopWindowFrameState.h"

#include "Core/AppContext.h"
#include "Core/Diagnostics/ClientDiagnosticsReporter.h"
#include "Core/Localization/AppLocalizationService.h"
#include "Core/Network/ApiClient.h"
#include "platform/UrlLauncher.h"
#include "platform/WindowController.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zuno {

namespace {
// Names of the three legal entries, used as keys of m_legal and of legal()'s map, and to build the
// settings keys in parseLegal.
const QString kPrivacy = QStringLiteral("privacy");
const QString kTerms = QStringLiteral("terms");
const QString kSupport = QStringLiteral("support");
} // namespace

DesktopWindowFrameState::DesktopWindowFrameState(AppContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_legal(defaultItems())
{
    // The state is seeded from the controller, and later signals emit only on a real change, so
    // repeated notifications with the same value stay silent.
    if (auto *window = m_context.environment().window) {
        m_maximized = window->isMaximized();
        connect(window, &platform::WindowController::maximizedChanged, this, [this](bool maximized) {
            if (maximized != m_maximized) {
                m_maximized = maximized;
                emit maximizedChanged();
            }
        });
    }
    // The request starts at construction, and the defaults stay visible until it answers.
    loadLegalContents();
}

// Fallbacks used before loading finishes and for any field the server leaves out. Labels always
// come from here, because parseLegal never overwrites them.
QHash<QString, DesktopWindowFrameState::LegalContent> DesktopWindowFrameState::defaultItems()
{
    return {
        {kPrivacy, {QStringLiteral("Gizlilik"), QStringLiteral("Gizlilik Politikasi"), QStringLiteral("<p>Gizlilik metni bulunamadi.</p>")}},
        {kTerms, {QStringLiteral("Kullanım Koşulları"), QStringLiteral("Hizmet Sartlari"), QStringLiteral("<p>Hizmet sartlari metni bulunamadi.</p>")}},
        {kSupport, {QStringLiteral("Destek"), QStringLiteral("Destek"), QStringLiteral("<p>Destek metni bulunamadi.</p>")}},
    };
}

// Items shaped like {key, value} become a lookup. Keys and values may be strings or numbers, and
// numbers become text. Items that are not objects or have no usable key are skipped, and a later
// duplicate key overwrites an earlier one.
bool DesktopWindowFrameState::parseLegal(const QJsonValue &body, QHash<QString, LegalContent> *out)
{
    if (!body.isArray())
        return false;
    QHash<QString, QString> settings;
    const QJsonArray items = body.toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        const QJsonObject o = item.toObject();
        const QJsonValue k = o.value(QLatin1String("key"));
        const QJsonValue v = o.value(QLatin1String("value"));
        const QString key = k.isString() ? k.toString() : k.isDouble() ? QString::number(k.toDouble()) : QString();
        if (key.isEmpty())
            continue;
        settings.insert(key, v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : QString());
    }
    // Each of the three names gets an entry even when the settings lack it, so out always holds
    // all three. For support the keys read are legal.support_title and legal.support_content_html.
    const auto defaults = defaultItems();
    for (const QString &name : {kPrivacy, kTerms, kSupport}) {
        const QString titleKey = QStringLiteral("legal.%1_title").arg(name);
        const QString htmlKey = QStringLiteral("legal.%1_content_html").arg(name);
        LegalContent c = defaults.value(name);
        // A missing or whitespace-only title keeps the default.
        const QString title = settings.value(titleKey).trimmed();
        if (!title.isEmpty())
            c.title = title;
        if (settings.contains(htmlKey))
            c.html = settings.value(htmlKey); // present but empty: an empty body
        out->insert(name, c);
    }
    return true;
}

void DesktopWindowFrameState::loadLegalContents()
{
    // A call made while a request is in flight is ignored. On a failed request or a non-array body
    // the current texts stay.
    if (m_loading)
        return;
    m_loading = true;
    emit legalChanged();
    auto client = ApiClient::create(m_context);
    client->get(QStringLiteral("/api/settings/group/legal"), this, [this, client](const HttpResult &result) {
        QHash<QString, LegalContent> parsed;
        if (result.ok() && parseLegal(result.response->data, &parsed))
            m_legal = parsed;
        m_loading = false;
        emit legalChanged();
    });
}

// Flattens the contents into name → {label, title, html} maps for QML.
QVariantMap DesktopWindowFrameState::legal() const
{
    QVariantMap out;
    for (auto it = m_legal.begin(); it != m_legal.end(); ++it) {
        out.insert(it.key(), QVariantMap{{QStringLiteral("label"), it->label},
                                         {QStringLiteral("title"), it->title},
                                         {QStringLiteral("html"), it->html}});
    }
    return out;
}

QString DesktopWindowFrameState::styledHtml(const QString &key, bool dark) const
{
    // Qt's rich text understands a subset of CSS; this is the modal's style sheet in that subset.
    const QString text = dark ? QStringLiteral("#D6DEEE") : QStringLiteral("#334155");
    const QString heading = dark ? QStringLiteral("#FFFFFF") : QStringLiteral("#111827");
    const QString link = dark ? QStringLiteral("#9CC2FF") : QStringLiteral("#1D4ED8");
    const QString code = dark ? QStringLiteral("rgba(36,47,66,0.2)") : QStringLiteral("rgba(100,116,139,0.1)");
    const QString css = QStringLiteral(
        "<style>body{margin:0;padding:0;color:%1;font-size:14px;line-height:155%;}"
        "p{margin-bottom:14px;} h1{font-size:22px;font-weight:bold;color:%2;} h2{font-size:20px;font-weight:bold;color:%2;}"
        "h3{font-size:18px;font-weight:bold;color:%2;} a{color:%3;text-decoration:underline;} li{margin-bottom:8px;}"
        "ul,ol{margin-bottom:14px;padding-left:20px;} code{font-family:monospace;background-color:%4;}"
        "blockquote{margin-bottom:14px;padding-left:10px;}</style>")
                            .arg(text, heading, link, code);
    // An unknown key yields the style sheet followed by an empty body, since value() returns a
    // default-constructed content.
    return css + m_legal.value(key).html;
}

QString DesktopWindowFrameState::versionText() const
{
    // Drops the build metadata after '+', so "1.4.2+77" shows as "v1.4.2".
    const QString full = ClientDiagnosticsReporter::currentAppVersion();
    return QLatin1Char('v') + full.section(QLatin1Char('+'), 0, 0);
}

void DesktopWindowFrameState::minimize()
{
    if (auto *w = m_context.environment().window)
        w->minimize();
}

void DesktopWindowFrameState::toggleMaximize()
{
    auto *w = m_context.environment().window;
    if (!w)
        return;
    // Asks the controller for its current state rather than m_maximized, so the toggle follows the
    // real window.
    if (w->isMaximized())
        w->unmaximize();
    else
        w->maximize();
}

void DesktopWindowFrameState::close()
{
    if (auto *w = m_context.environment().window)
        w->close();
}

void DesktopWindowFrameState::startDragging()
{
    if (auto *w = m_context.environment().window)
        w->startDragging();
}

bool DesktopWindowFrameState::openLink(const QString &address)
{
    // Returns the launcher's result, so QML can react when the address could not be opened.
    return m_context.urlLauncher().open(address);
}

} // namespace zuno
