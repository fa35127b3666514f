// The recording-consent flow shared by the host screen and the viewer pane,
// driven through its hooks: the answers to the peer's request per side, the
// life of our own request, and the single repetition that a cancelled request
// or a departed owner must not send.

#include "Features/Remote/Data/RecordingConsent.h"
#include "Shared/Widgets/ZunoToast.h"
#include "platform/PreferencesStore.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zuno;

namespace {

// Builds the texts for one side from `by`: "host" gives the name "Host" and any other value gives
// "Viewer". For example, side("viewer") yields the request text "Viewer tarafi kayit baslatmak
// istiyor.", the file prefix "zuno-viewer-record-" and the log prefix "[Viewer] ". The six values
// fill Side in its declared order, so this order has to match that struct.
RecordingConsent::Side side(const QString &by)
{
    const QString name = by == QLatin1String("host") ? QStringLiteral("Host") : QStringLiteral("Viewer");
    return {by,
            name + QStringLiteral(" tarafi kayit baslatmak istiyor."),
            name + QStringLiteral(" kayit izni vermedi."),
            QStringLiteral("Kaydedilecek goruntu akisi yok."),
            QStringLiteral("zuno-") + by + QStringLiteral("-record-"),
            QStringLiteral("[") + name + QStringLiteral("] ")};
}

// One owner: what it sent, whether it is still there, why it cannot ask.
struct Owner {
    // Every message passed to the send hook, in the order it was sent; the tests read both the
    // count and the exact contents.
    QList<QJsonObject> sent;
    // Read through the first hook each time it is called, so setting it to false between two steps
    // makes the owner look gone from then on.
    bool alive = true;
    // Returned by the fourth hook; the lifecycle test shows that a non-empty text stops toggle()
    // with a warning toast and sends nothing.
    QString blocker;

    // The hooks capture `this`, so the Owner must outlive the object returned here; each test
    // declares the owner before the consent object, so the consent object is destroyed first. The
    // stream hook always returns a null stream, so an approved own request can never start
    // recording.
    std::unique_ptr<RecordingConsent> make(const QString &by, ZunoToast &toast)
    {
        return std::make_unique<RecordingConsent>(
            side(by),
            RecordingConsent::Hooks{[this]() { return alive; }, [this](const QJsonObject &m) { sent.append(m); },
                                    []() { return webrtc::MediaStreamPtr(); }, [this]() { return blocker; }},
            toast);
    }
    // Filters `sent` by its "type" field; a message without that field compares as an empty text
    // and is never picked.
    QList<QJsonObject> ofType(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &m : sent)
            if (m.value(QLatin1String("type")).toString() == type)
                out.append(m);
        return out;
    }
};

// Takes the fields by value and adds "type", replacing any "type" already among them.
QJsonObject message(const QString &type, QJsonObject fields)
{
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

} // namespace

class RecordingConsentTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void answersThePeersRequest_data();
    void answersThePeersRequest();
    void ownRequestLifecycle();
    void repeatsOnceUnlessCancelledOrGone();

private:
    // One temporary directory serves the whole test object; init() opens the preferences file in
    // it again for each test function and each data row.
    QTemporaryDir m_dir;
    std::unique_ptr<platform::PreferencesStore> m_prefs;
    std::unique_ptr<ZunoToast> m_toast;
    // Every toast shown, as text and type, in order; cleared in init() and inside tests that want
    // to check a single step.
    QList<std::pair<QString, ToastType>> m_toasts;
    // Ids of the confirm dialogs raised, passed back to answerConfirm() to answer them.
    QList<int> m_confirmIds;
};

// Runs before each test function and each data row, so every case starts with a new store, a new
// toast object and empty records.
void RecordingConsentTest::init()
{
    m_prefs = std::make_unique<platform::PreferencesStore>(m_dir.filePath(QStringLiteral("prefs.ini")));
    // The toast is built from the store, so the store has to open first.
    QVERIFY(m_prefs->open());
    m_toast = std::make_unique<ZunoToast>(*m_prefs);
    m_toasts.clear();
    m_confirmIds.clear();
    connect(m_toast.get(), &ZunoToast::toastShown, this,
            [this](const QString &text, ToastType type) { m_toasts.append({text, type}); });
    // Checks the dialog's title, text, icon, button labels and non-destructive flag for every
    // confirm raised. A failing check there returns only from the lambda, but it still marks the
    // current test as failed.
    connect(m_toast.get(), &ZunoToast::confirmRequested, this, [this](int id, const QString &title,
                                                                      const QString &text, const QString &icon,
                                                                      const QString &yes, const QString &no, bool destructive) {
        QCOMPARE(title, QStringLiteral("Kayit Onayi"));
        QCOMPARE(text, QStringLiteral("Karsi taraf oturumu kayda almak istiyor. Onayliyor musunuz?"));
        QCOMPARE(icon, QStringLiteral("record"));
        QCOMPARE(yes, QStringLiteral("Evet"));
        QCOMPARE(no, QStringLiteral("Hayir"));
        QVERIFY(!destructive);
        m_confirmIds.append(id);
    });
}

// Resets in the reverse order of creation, so the store outlives the toast that was built from it.
void RecordingConsentTest::cleanup()
{
    m_toast.reset();
    m_prefs.reset();
}

void RecordingConsentTest::answersThePeersRequest_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<int>("answer"); // 1 confirm, 0 cancel, -1 closed without an answer
    QTest::addColumn<bool>("ownerAlive");
    QTest::addColumn<QString>("reason"); // empty: approved (null reason); "-": nothing sent

    QTest::newRow("host approves") << "host" << 1 << true << QString();
    QTest::newRow("host refuses") << "host" << 0 << true << "Host kayit izni vermedi.";
    QTest::newRow("viewer approves") << "viewer" << 1 << true << QString();
    QTest::newRow("viewer closes the dialog") << "viewer" << -1 << true << "Viewer kayit izni vermedi.";
    // The answer is a confirm, but the owner is marked gone before it arrives, so the expected
    // result is no decision message and no toast.
    QTest::newRow("owner gone before the answer") << "viewer" << 1 << false << "-";
}

void RecordingConsentTest::answersThePeersRequest()
{
    QFETCH(QString, by);
    QFETCH(int, answer);
    QFETCH(bool, ownerAlive);
    QFETCH(QString, reason);
    Owner owner;
    auto consent = owner.make(by, *m_toast);

    // Requests with no requestId or with an empty one open no dialog; only the third request, with
    // "r1", must raise one.
    consent->handleRequest(message(QStringLiteral("record-request"), {}));
    consent->handleRequest(message(QStringLiteral("record-request"), {{QStringLiteral("requestId"), QString()}}));
    QVERIFY(m_confirmIds.isEmpty());
    consent->handleRequest(message(QStringLiteral("record-request"), {{QStringLiteral("requestId"), QStringLiteral("r1")}}));
    QCOMPARE(m_confirmIds.size(), 1);

    // Set before the answer because the owner is checked when the answer comes in, not when the
    // request arrives.
    owner.alive = ownerAlive;
    m_toast->answerConfirm(m_confirmIds.first(), answer);
    if (reason == QLatin1String("-")) {
        QVERIFY(owner.sent.isEmpty());
        QVERIFY(m_toasts.isEmpty());
        return;
    }
    const bool approved = reason.isEmpty();
    // The decision echoes the requestId and carries the side's `by`. Its reason is JSON null on
    // approval and the side's refusal text otherwise, which also covers a dialog closed without an
    // answer.
    QCOMPARE(owner.sent, QList<QJsonObject>{message(QStringLiteral("record-decision"),
                                                    {{QStringLiteral("requestId"), QStringLiteral("r1")},
                                                     {QStringLiteral("approved"), approved},
                                                     {QStringLiteral("by"), by},
                                                     {QStringLiteral("reason"), approved ? QJsonValue(QJsonValue::Null)
                                                                                         : QJsonValue(reason)}})});
    using Toasts = QList<std::pair<QString, ToastType>>;
    // Only an approval raises a toast; a refusal sends its reason to the peer and shows nothing
    // here.
    QCOMPARE(m_toasts, (approved ? Toasts{{QStringLiteral("Kayit talebi onaylandi."), ToastType::Success}} : Toasts{}));
    QVERIFY(!consent->recording()); // the peer records, not we
}

void RecordingConsentTest::ownRequestLifecycle()
{
    using Toasts = QList<std::pair<QString, ToastType>>;
    Owner owner;
    auto consent = owner.make(QStringLiteral("viewer"), *m_toast);

    // The owner's precondition: its warning, nothing sent.
    owner.blocker = QStringLiteral("Kayit icin aktif baglanti gerekli.");
    // With a blocker set, toggle() shows that text as a warning and neither sends a request nor
    // marks one pending.
    consent->toggle();
    QCOMPARE(m_toasts, (Toasts{{owner.blocker, ToastType::Warning}}));
    QVERIFY(owner.sent.isEmpty());
    QVERIFY(!consent->requestPending());
    owner.blocker.clear();

    // Asks (twice, as a double press) and gives the id of the one request sent.
    auto ask = [&](QString &id) {
        m_toasts.clear();
        consent->toggle();
        consent->toggle(); // pressed twice: still one request
        QVERIFY(consent->requestPending());
        QCOMPARE(m_toasts, (Toasts{{QStringLiteral("Kayit izni bekleniyor..."), ToastType::Info}}));
        m_toasts.clear();
        // The id of the request just sent, taken from the last message the owner sent.
        id = owner.sent.last().value(QLatin1String("requestId")).toString();
    };
    // Passes a decision for `id`; `reason` is added only when it is set, so a refusal without a
    // reason can be tested.
    auto decide = [&](const QString &id, const QJsonValue &approved, const std::optional<QString> &reason) {
        QJsonObject fields{{QStringLiteral("requestId"), id}, {QStringLiteral("approved"), approved}};
        if (reason)
            fields.insert(QStringLiteral("reason"), *reason);
        consent->handleDecision(message(QStringLiteral("record-decision"), fields));
    };

    QString first, second, third;
    ask(first);
    // A failed check inside ask() returns only from the lambda, so the test stops here instead of
    // reading an id that may be wrong.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(owner.ofType(QStringLiteral("record-request")).size(), 1);
    QCOMPARE(owner.sent.last(), message(QStringLiteral("record-request"),
                                        {{QStringLiteral("requestId"), first},
                                         {QStringLiteral("by"), QStringLiteral("viewer")},
                                         {QStringLiteral("message"), QStringLiteral("Viewer tarafi kayit baslatmak istiyor.")}}));
    bool ok = false;
    QVERIFY(first.toLongLong(&ok) > 0 && ok); // microseconds since the epoch

    // Another request's decision is not ours; a refusal without a reason gets the default text.
    decide(QStringLiteral("other"), true, std::nullopt);
    QVERIFY(consent->requestPending());
    QVERIFY(m_toasts.isEmpty());
    decide(first, false, std::nullopt);
    QVERIFY(!consent->requestPending());
    QCOMPARE(m_toasts, (Toasts{{QStringLiteral("Karsi taraf kaydi reddetti."), ToastType::Warning}}));

    // The peer's reason; "approved" must be the boolean true to count.
    ask(second);
    QCOMPARE(owner.ofType(QStringLiteral("record-request")).size(), 2);
    // The text "true" is not the boolean true, so this counts as a refusal and shows the peer's
    // reason.
    decide(second, QStringLiteral("true"), QStringLiteral("Host kayit izni vermedi."));
    QCOMPARE(m_toasts, (Toasts{{QStringLiteral("Host kayit izni vermedi."), ToastType::Warning}}));

    // Approved, but there is nothing to record: the error, no "record-state".
    ask(third);
    // The approval is accepted, but the owner's stream hook returns null, so no recording starts.
    // The error toast adds the side's no-stream text after its own prefix.
    decide(third, true, std::nullopt);
    QCOMPARE(m_toasts, (Toasts{{QStringLiteral("Kayit baslatilamadi: Kaydedilecek goruntu akisi yok."), ToastType::Error}}));
    QVERIFY(!consent->recording());
    QVERIFY(owner.ofType(QStringLiteral("record-state")).isEmpty());

    // A stop without a running recording tells the peer nothing.
    consent->stop(RecordingConsent::StopNotice::TellPeer);
    QVERIFY(owner.ofType(QStringLiteral("record-state")).isEmpty());
}

void RecordingConsentTest::repeatsOnceUnlessCancelledOrGone()
{
    // Three owners share one toast and each has its own consent object and timer: one cancels, one
    // goes away and one stays unanswered.
    Owner cancelled, gone, unanswered;
    auto a = cancelled.make(QStringLiteral("host"), *m_toast);
    auto b = gone.make(QStringLiteral("host"), *m_toast);
    auto c = unanswered.make(QStringLiteral("host"), *m_toast);
    a->request();
    b->request();
    c->request(); // last: once its repetition went out, the others' timers have run
    a->cancelRequest();
    QVERIFY(!a->requestPending());
    gone.alive = false;

    // Waits up to four retry periods for the unanswered owner's second message, which is the
    // single repetition.
    QTRY_COMPARE_WITH_TIMEOUT(unanswered.sent.size(), 2, RecordingConsent::kRetryMs * 4);
    const QJsonObject original = unanswered.sent.first();
    QJsonObject repeated = original;
    // The repetition is the original message with only "message" replaced, so it keeps the same
    // requestId and `by`.
    repeated.insert(QStringLiteral("message"), QStringLiteral("Kayit izni tekrar istendi."));
    QCOMPARE(unanswered.sent.last(), repeated);
    QCOMPARE(original.value(QLatin1String("message")).toString(), QStringLiteral("Host tarafi kayit baslatmak istiyor."));
    QVERIFY(c->requestPending()); // no time-out
    QCOMPARE(cancelled.sent.size(), 1);
    QCOMPARE(gone.sent.size(), 1);

    // No third one.
    QTest::qWait(RecordingConsent::kRetryMs + 500);
    QCOMPARE(unanswered.sent.size(), 2);
}

// Runs the tests under a core application whose event loop drives the retry timers and the QTRY
// waits.
QTEST_GUILESS_MAIN(RecordingConsentTest)
#include "tst_recording_consent.moc"
