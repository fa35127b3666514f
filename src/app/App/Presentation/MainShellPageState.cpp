/*
 * Backs the main shell page for QML with login state, localized tab titles and per-tab help,
 * profile name, avatar and photo, and feedback sending. Every text goes through the context's
 * localization, with a built-in fallback from the kTabs table so a missing translation still shows
 * something. The current tab index lives here and the help texts follow it. Login state is always
 * read back from token storage. The context's loggedInChanged and localization changes are relayed
 * as this object's notify signals. Feedback is sent one request at a time, guarded by
 * m_feedbackSending.
 */
#include "MainShellPageState.h"

#include "Core/AppContext.h"
#include "Core/Auth/AuthTokenStorage.h"
#include "Core/Diagnostics/ClientDiagnosticsReporter.h"
#include "Core/Localization/AppLocalizationService.h"
#include "Core/Network/ApiClient.h"
#include "Core/Network/HttpClient.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <array>

#ifndef ZUNO_APP_VERSION
// Builds that do not define the version still compile, and the feedback body then reports this
// default as appVersion.
#define ZUNO_APP_VERSION "0.0.0"
#endif

namespace zuno {

namespace {
Q_LOGGING_CATEGORY(lcShell, "zuno.shell")

const AppContext::ControllerRegistration shellController(
    "mainShell", [](AppContext &ctx, QObject *owner, const QVariantMap &) -> QObject * {
        // The factory runs when QML asks AppContext::createController for "mainShell". Its args
        // are ignored, and the new state is parented to owner, so the page item's lifetime ends
        // it.
        return new MainShellPageState(ctx, owner);
    });

// One row per tab: a localization key with its UTF-16 fallback for the title, the symbol shown as
// icon, and key/fallback pairs for the help title and body. Fallbacks are char16_t literals so
// non-Latin-1 letters need no encoding conversion.
struct TabText {
    const char *titleKey;
    const char16_t *titleFallback;
    const char *icon;
    const char *helpTitleKey;
    const char16_t *helpTitleFallback;
    const char *helpBodyKey;
    const char16_t *helpBodyFallback;
};

// Icons are plain symbols the default fonts draw.
const std::array<TabText, MainShellPageState::kTabCount> kTabs{{
    {"nav.remote", u"Uzak masaüstü", "\u21C4", "help.remote.title", u"Uzak masaüstü yardımı", "help.remote.body",
     u"Bu sayfadan ekran paylaşımı başlatabilir veya uzaktaki bir cihaza bağlanabilirsiniz.\n\n- Paylaşımı Başlat: "
     u"Bu cihazı host olarak açarsınız.\n- Bağlantıya Katıl: Kod ve şifre ile viewer olarak bağlanırsınız.\n- "
     u"Güvenlik için kod ve şifreyi sadece doğru kişiyle paylaşın."},
    {"nav.dashboard", u"Dashboard", "\u25A6", "help.dashboard.title", u"Dashboard yardımı", "help.dashboard.body",
     u"Dashboard kartları anlık durumu gösterir.\n\n- Aktif oturumlar ve bağlı cihazlar otomatik yenilenir.\n- "
     u"Grafikler son verilerin trendini gösterir.\n- Beklenmeyen düşüş/yükselişlerde bağlantı günlüklerini kontrol "
     u"edin."},
    {"nav.devices", u"Cihazlar", "\u2302", "help.devices.title", u"Cihazlar yardımı", "help.devices.body",
     u"Bu alanda cihazlarınızı listeleyip yönetebilirsiniz.\n\n- Cihaz durumu ve bağlantı bilgilerini kontrol "
     u"edin.\n- Yetkisiz görünen cihazları kaldırın.\n- Cihaz isimlerini anlamlı şekilde düzenleyin."},
    {"nav.plans", u"Planlar", "\u2606", "help.plans.title", u"Planlar yardımı", "help.plans.body",
     u"Planlar bölümünde paket ve lisans seçeneklerini inceleyebilirsiniz.\n\n- Size uygun planı seçip devam "
     u"edin.\n- Plan kapsamlarını ve cihaz limitlerini karşılaştırın.\n- Satın alma öncesi ödeme ve süre "
     u"bilgilerini kontrol edin."},
    {"nav.payments", u"Ödemelerim", "\u25AD", "help.payments.title", u"Ödemelerim yardımı", "help.payments.body",
     u"Ödeme ve sipariş işlemlerini bu sayfadan yönetebilirsiniz.\n\n- Paket seçimi ve satın alma adımlarını "
     u"tamamlayın.\n- Sipariş geçmişini ve durumunu kontrol edin.\n- Başarısız ödemelerde tekrar denemeden önce "
     u"kart/banka durumunu doğrulayın."},
    {"nav.settings", u"Ayarlar", "\u2699", "help.settings.title", u"Ayarlar yardımı", "help.settings.body",
     u"Genel uygulama ayarlarına bu bölümden ulaşırsınız.\n\n- Güncellemeler otomatik olarak her 15 dakikada bir "
     u"kontrol edilir.\n- Şimdi güncelleme kontrol et butonu ile manuel kontrol yapabilirsiniz.\n- Uygulama sürüm "
     u"bilgisi bu alanda görünür."},
}};

// Clamps out-of-range indices to the nearest tab, so a bad m_index never reads past kTabs. For
// example, -1 gives the first row and 9 gives the sixth.
const TabText &tabText(int index)
{
    return kTabs[static_cast<size_t>(qBound(0, index, MainShellPageState::kTabCount - 1))];
}

// Converts a NUL-terminated UTF-16 literal from the table into a QString.
QString text16(const char16_t *s)
{
    return QString::fromUtf16(s);
}
} // namespace

// A token change invalidates both loggedIn and the profile properties, which read the same
// storage. A locale change refreshes the tab titles and the help.
MainShellPageState::MainShellPageState(AppContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    connect(&context, &AppContext::loggedInChanged, this, [this] {
        emit loggedInChanged();
        emit profileChanged();
    });
    connect(&context.localization(), &AppLocalizationService::changed, this, [this] {
        emit textsChanged();
        emit helpChanged();
    });
}

// Queried fresh on each read, so it stays right even when the token changes between notify
// signals.
bool MainShellPageState::loggedIn() const
{
    return m_context.tokenStorage().isLoggedIn();
}

QString MainShellPageState::t(const QString &key, const QString &fallback) const
{
    return m_context.localization().t(key, fallback);
}

void MainShellPageState::setLocale(const QString &code)
{
    m_context.localization().setLocale(code);
}

// Rebuilt on each read in table order, giving QML one map per tab with a localized title and its
// icon symbol.
QVariantList MainShellPageState::tabs() const
{
    QVariantList out;
    for (const TabText &tab : kTabs) {
        out << QVariantMap{{QStringLiteral("title"), t(QLatin1String(tab.titleKey), text16(tab.titleFallback))},
                           {QStringLiteral("icon"), QString::fromUtf8(tab.icon)}};
    }
    return out;
}

// Follows the current index through tabText. setIndex emits helpChanged so QML rereads this and
// helpBody.
QString MainShellPageState::helpTitle() const
{
    const TabText &tab = tabText(m_index);
    return t(QLatin1String(tab.helpTitleKey), text16(tab.helpTitleFallback));
}

QString MainShellPageState::helpBody() const
{
    const TabText &tab = tabText(m_index);
    return t(QLatin1String(tab.helpBodyKey), text16(tab.helpBodyFallback));
}

QString MainShellPageState::fullNameText() const
{
    // No stored name reads as a placeholder; a stored empty name stays empty.
    return m_context.tokenStorage().storedFullName().value_or(QStringLiteral("Zuno User"));
}

// Trims first, so a name made only of spaces falls back to "Z". For example, "  mia" gives "M".
QString MainShellPageState::avatarLetter() const
{
    const QString name = m_context.tokenStorage().storedFullName().value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Z") : name.left(1).toUpper();
}

// Empty when no path is stored or the file no longer exists on disk, so the page can fall back to
// the letter. Otherwise it returns a file URL that QML images accept.
QString MainShellPageState::photoUrl() const
{
    const QString path = m_context.tokenStorage().storedProfilePhotoPath().value_or(QString());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    return QUrl::fromLocalFile(path).toString();
}

// Setting the same index again emits nothing. There is no range check here; readers clamp through
// tabText.
void MainShellPageState::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    emit currentIndexChanged();
    emit helpChanged();
}

// Only index 0 is open to visitors. For example, choosing tab 2 while logged out leaves
// currentIndex as it was and emits loginRequested instead.
void MainShellPageState::onTabChanged(int index)
{
    if (loggedIn() || index == 0) {
        setIndex(index);
        return;
    }
    emit loginRequested();
}

// Emits the same pair the context emits on a token change, plus loggedInSessionBegan for
// start-of-session work. m_index is not touched.
void MainShellPageState::onLoginSuccess()
{
    emit loggedInChanged();
    emit profileChanged();
    emit loggedInSessionBegan();
}

void MainShellPageState::onLogout()
{
    // Persists empty credentials to clear the stored session. The outcome arrives in the callback
    // and is only logged, so the logout goes on even when clearing fails.
    m_context.tokenStorage().persistSession(QString(), QString(), [](const QString &error) {
        if (!error.isEmpty())
            qCWarning(lcShell) << "[Shell] stored session not cleared:" << error;
    });
    // Dropping the token already told the face and the profile (loggedInChanged of the context).
    setIndex(0);
}

void MainShellPageState::submitFeedback(const QString &category, int rating, const QString &message)
{
    // Calls made while a request is pending are dropped, so a double click sends one request.
    if (m_feedbackSending)
        return;
    const QString trimmed = message.trimmed();
    // Length is counted after trimming. For example, "  hi  " counts 2, gets a notice and sends no
    // request.
    if (trimmed.size() < kFeedbackMinLength) {
        emit feedbackFinished(false, t(QStringLiteral("feedback.minLength"),
                                       QStringLiteral("Lütfen en az 5 karakter açıklama yazın.")));
        return;
    }
    // The flag is set and announced before the request, so the UI can disable sending while it
    // runs.
    m_feedbackSending = true;
    emit feedbackSendingChanged();
    // The message is cut to kFeedbackMaxLength characters and the rating clamped to 1..5, so 0
    // becomes 1 and 7 becomes 5.
    const QJsonObject body{{QStringLiteral("category"), category},
                           {QStringLiteral("message"), trimmed.left(kFeedbackMaxLength)},
                           {QStringLiteral("rating"), qBound(1, rating, 5)},
                           {QStringLiteral("platform"), ClientDiagnosticsReporter::platformName()},
                           {QStringLiteral("appVersion"), QStringLiteral(ZUNO_APP_VERSION)}};
    // The callback captures the client, which keeps it alive until the reply arrives after this
    // function returns.
    const std::shared_ptr<HttpClient> http = ApiClient::create(m_context);
    // If the state is destroyed before the reply, the callback sees a null pointer and returns
    // without touching it.
    QPointer<MainShellPageState> self(this);
    http->post(QStringLiteral("/api/feedback"), body, this, [self, http](const HttpResult &result) {
        if (!self)
            return;
        // Cleared on both outcomes, so a failed send can be retried.
        self->m_feedbackSending = false;
        emit self->feedbackSendingChanged();
        if (result.ok()) {
            emit self->feedbackFinished(true, self->t(QStringLiteral("feedback.success"),
                                                      QStringLiteral("Geri bildiriminiz alındı. Teşekkür ederiz.")));
        } else {
            emit self->feedbackFinished(
                false, self->t(QStringLiteral("feedback.error"),
                               QStringLiteral("Geri bildirim gönderilemedi. Lütfen tekrar deneyin.")));
        }
    });
}

} // namespace zuno
