// Message codecs of the data channels, runtime settings, video tuning, the
// file-transfer frame rules and saving, and the capture constraints.

#include "Features/Remote/Data/DataChannelMessages.h"
#include "Features/Remote/Data/FileTransfer.h"
#include "Features/Remote/Data/FileTransferSave.h"
#include "Features/Remote/Data/HostRuntimeSettings.h"
#include "Features/Remote/Data/OutgoingVideoTuning.h"
#include "Features/Remote/Presentation/Host/ScreenCaptureHelper.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace zuno;
using Route = DataChannelMessages::InputRoute;
using FilesRoute = DataChannelMessages::FilesRoute;

namespace {
// Parses literal JSON into an object for comparisons; invalid text yields an empty object.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Builds a transfer frame. type and id are inserted last, so they overwrite any keys with the same
// names in `fields`, and then the object is encoded to text.
QString frame(const QString &type, const QString &id, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), type);
    fields.insert(QStringLiteral("id"), id);
    return DataChannelMessages::encode(fields);
}

// A fileChunk frame carries its index and its bytes as a Base64 string.
QString chunk(const QString &id, int index, const QByteArray &bytes)
{
    return frame(QStringLiteral("fileChunk"), id,
                 {{QStringLiteral("index"), index}, {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}});
}

// A fileStart frame announces the name and the declared size that the chunks must add up to.
QString start(const QString &id, qint64 size, const QString &name = QStringLiteral("a.txt"))
{
    return frame(QStringLiteral("fileStart"), id, {{QStringLiteral("name"), name}, {QStringLiteral("size"), size}});
}
} // namespace

// Tests the message codecs and transfer rules as plain functions, with no peer connection.
class HostDataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inputRouting_data();
    void inputRouting();
    void filesAndClipboardRouting_data();
    void filesAndClipboardRouting();
    void builtMessages();

    void runtimeSettings_data();
    void runtimeSettings();
    void videoTuning_data();
    void videoTuning();
    void tuningAddsAnEncoding();

    void receiveRules_data();
    void receiveRules();
    void incomingLimit();
    void safeNames_data();
    void safeNames();
    void saving();
    void promptAndKibTexts();
    void captureConstraints();
};

// Only a settings value that is a JSON object fills the settings optional. A non-object still
// routes to Settings, so it is consumed rather than dispatched as input. Undecodable text, or a
// type that is not a string, falls through to Input.
void HostDataTest::inputRouting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("route");
    QTest::addColumn<bool>("hasSettings");
    QTest::newRow("keep-alive") << R"({"type":"session-keepalive","ts":1})" << int(Route::KeepAlive) << false;
    QTest::newRow("settings object") << R"({"type":"session-settings","settings":{"targetFps":30}})" << int(Route::Settings) << true;
    QTest::newRow("settings not an object is still consumed") << R"({"type":"session-settings","settings":[1]})" << int(Route::Settings) << false;
    QTest::newRow("input event") << R"({"type":"mouseDown","x":0.5,"y":0.5})" << int(Route::Input) << false;
    QTest::newRow("undecodable goes to dispatch") << "{not json" << int(Route::Input) << false;
    QTest::newRow("type of wrong JSON type") << R"({"type":5})" << int(Route::Input) << false;
}

void HostDataTest::inputRouting()
{
    QFETCH(QString, text);
    QFETCH(int, route);
    QFETCH(bool, hasSettings);
    const auto m = DataChannelMessages::routeInput(text);
    QCOMPARE(int(m.route), route);
    QCOMPARE(m.settings.has_value(), hasSettings);
}

// Anything that is not one of the four file control types goes to Transfer, including undecodable
// text and a missing type. clipboardText returns a value only for clipboard-sync: the text
// untrimmed, or an empty string when the key is absent.
void HostDataTest::filesAndClipboardRouting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("filesRoute");
    QTest::addColumn<QString>("clipboard"); // "<none>" when not a clipboard-sync
    QTest::newRow("offer") << R"({"type":"file-offer","id":"a","name":"n","size":3})" << int(FilesRoute::Offer) << "<none>";
    QTest::newRow("decision") << R"({"type":"file-decision","id":"a","accepted":true})" << int(FilesRoute::Decision) << "<none>";
    QTest::newRow("clipboard set") << R"({"type":"file-clipboard-set","name":"n","size":3})" << int(FilesRoute::ClipboardSet) << "<none>";
    QTest::newRow("paste request") << R"({"type":"file-clipboard-paste-request"})" << int(FilesRoute::PasteRequest) << "<none>";
    QTest::newRow("frame") << R"({"type":"fileChunk","id":"a"})" << int(FilesRoute::Transfer) << "<none>";
    QTest::newRow("missing type") << R"({"id":"a"})" << int(FilesRoute::Transfer) << "<none>";
    QTest::newRow("undecodable") << "][" << int(FilesRoute::Transfer) << "<none>";
    QTest::newRow("clipboard text") << R"({"type":"clipboard-sync","text":"  hi "})" << int(FilesRoute::Transfer) << "  hi ";
    QTest::newRow("clipboard without text") << R"({"type":"clipboard-sync"})" << int(FilesRoute::Transfer) << "";
}

void HostDataTest::filesAndClipboardRouting()
{
    QFETCH(QString, text);
    QFETCH(int, filesRoute);
    QFETCH(QString, clipboard);
    QCOMPARE(int(DataChannelMessages::routeFiles(text).route), filesRoute);
    const auto c = DataChannelMessages::clipboardText(text);
    // The marker separates "not a clipboard message" from a clipboard message with empty text.
    QCOMPARE(c.value_or(QStringLiteral("<none>")), clipboard);
}

void HostDataTest::builtMessages()
{
    // encode writes compact JSON with the keys in alphabetical order, so the expected string lists
    // id, name, size, type.
    QCOMPARE(DataChannelMessages::encode(DataChannelMessages::fileOffer(QStringLiteral("i"), QStringLiteral("a b"), 14337)),
             QStringLiteral(R"({"id":"i","name":"a b","size":14337,"type":"file-offer"})"));
    QCOMPARE(DataChannelMessages::fileDecision(QStringLiteral("i"), false), json(R"({"type":"file-decision","id":"i","accepted":false})"));
    QCOMPARE(DataChannelMessages::cursorVisibility(true), json(R"({"type":"cursorVisibility","visible":true})"));
    QCOMPARE(DataChannelMessages::fileClipboardPasteRequest(), json(R"({"type":"file-clipboard-paste-request"})"));
    // Only the JSON value true accepts; sizes are numbers made integer.
    QVERIFY(!DataChannelMessages::accepted(json(R"({"accepted":"true"})")));
    // A size of 12.9 is truncated to 12, not rounded.
    QCOMPARE(DataChannelMessages::readFileOffer(json(R"({"id":"x","size":12.9})")).size, 12);
    QVERIFY(!DataChannelMessages::readFileOffer(json(R"({"id":"x"})")).name.has_value());
    // An empty clipboard-set object falls back to a default file name.
    QCOMPARE(DataChannelMessages::readFileClipboardSet(json(R"({})")).name, QStringLiteral("dosya.bin"));
    // The realtime input channel is unordered with zero retransmits, so a lost event is never
    // resent. The files channel is ordered and has no retransmit limit.
    const auto realtime = DataChannelMessages::initFor(QStringLiteral("inputRealtime"));
    QVERIFY(!realtime.ordered);
    QCOMPARE(realtime.maxRetransmits, std::optional<int>(0));
    QVERIFY(!realtime.maxPacketLifeTime);
    QVERIFY(DataChannelMessages::initFor(QStringLiteral("files")).ordered);
    QVERIFY(!DataChannelMessages::initFor(QStringLiteral("files")).maxRetransmits);
}

// Shows the clamping rules in apply. maxFileSizeMb 5000 gives 2048 MiB and 0 gives 1 MiB.
// targetFps 10 becomes 15 and 90.7 becomes 60. resolutionScale 0.1 becomes 0.4 and 3 becomes 1.0.
// 10.9 MB is truncated to 10 MiB. Keys that are absent keep the defaults: bidirectional, 60 fps,
// scale 1.0, adaptive, high.
void HostDataTest::runtimeSettings_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint64>("maxFileBytes");
    QTest::addColumn<int>("fps");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("adaptive");
    QTest::addColumn<QString>("quality");
    const qint64 mib = 1048576;
    QTest::newRow("limits clamp up") << R"({"maxFileSizeMb":5000,"targetFps":10,"resolutionScale":0.1})" << true
                                     << "bidirectional" << 2048 * mib << 15 << 0.4 << true << "high";
    QTest::newRow("limits clamp down") << R"({"maxFileSizeMb":0,"targetFps":90.7,"resolutionScale":3})" << true
                                       << "bidirectional" << 1 * mib << 60 << 1.0 << true << "high";
    QTest::newRow("absent limit resets to 200 MiB") << R"({"targetFps":45})" << true << "bidirectional" << 200 * mib << 45
                                                    << 1.0 << true << "high";
    QTest::newRow("all keys") << R"({"clipboardSyncMode":"viewerToHost","autoAcceptFiles":true,"maxFileSizeMb":10.9,"adaptiveQuality":false,"targetFps":30,"resolutionScale":0.75,"audioQuality":"low","keepAliveSeconds":99})"
                              << true << "viewerToHost" << 10 * mib << 30 << 0.75 << false << "low";
    // apply handles keys in its own fixed order, not in the object's alphabetical order.
    // clipboardSyncMode is applied, the string given for autoAcceptFiles fails, and every later
    // key is skipped. That includes the maxFileSizeMb reset, so maxFileBytes stays 7 and the fps
    // stays 60.
    QTest::newRow("type error stops at that key") << R"({"clipboardSyncMode":"disabled","autoAcceptFiles":"yes","targetFps":20})"
                                                  << false << "disabled" << qint64(7) << 60 << 1.0 << true << "high";
}

void HostDataTest::runtimeSettings()
{
    QFETCH(QString, map);
    QFETCH(bool, ok);
    HostRuntimeSettings s;
    s.maxFileBytes = 7; // an absent "maxFileSizeMb" resets to 200 MiB
    QCOMPARE(s.apply(QJsonDocument::fromJson(map.toUtf8()).object()), ok);
    QTEST(s.clipboardSyncMode, "mode");
    QTEST(s.maxFileBytes, "maxFileBytes");
    QTEST(s.targetFps, "fps");
    QTEST(s.resolutionScale, "scale");
    QTEST(s.adaptiveQuality, "adaptive");
    QTEST(s.audioQuality, "quality");
}

// Quality picks the maximum bitrate: 4 Mbps for low, 10 Mbps for medium, and 20 Mbps for high or
// any unknown name. The minimum is max / 6 in integer division, e.g. 10000000 / 6 = 1666666.
// scaleResolutionDownBy is 1 / scale, e.g. 1 / 0.4 = 2.5. Turning adaptive off switches priority
// to high and the degradation preference to maintain-resolution.
void HostDataTest::videoTuning_data()
{
    QTest::addColumn<QString>("quality");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("adaptive");
    QTest::addColumn<qint64>("maxBitrate");
    QTest::addColumn<qint64>("minBitrate");
    QTest::addColumn<double>("scaleDown");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<QString>("degradation");
    QTest::newRow("low") << "low" << 1.0 << true << qint64(4000000) << qint64(666666) << 1.0 << "medium" << "balanced";
    QTest::newRow("medium") << "medium" << 0.5 << true << qint64(10000000) << qint64(1666666) << 2.0 << "medium" << "balanced";
    QTest::newRow("high, fixed") << "high" << 0.4 << false << qint64(20000000) << qint64(3333333) << 2.5 << "high"
                                 << "maintain-resolution";
    QTest::newRow("unknown name") << "studio" << 0.8 << true << qint64(20000000) << qint64(3333333) << 1.25 << "medium" << "balanced";
}

void HostDataTest::videoTuning()
{
    QFETCH(QString, quality);
    QFETCH(double, scale);
    QFETCH(bool, adaptive);
    HostRuntimeSettings s;
    s.audioQuality = quality;
    s.resolutionScale = scale;
    s.adaptiveQuality = adaptive;
    // targetFps becomes maxFramerate on every encoding.
    s.targetFps = 24;
    webrtc::RtpParameters current;
    // Two existing encodings must both be tuned, and neither may be dropped.
    current.encodings = {webrtc::RtpEncodingParameters{}, webrtc::RtpEncodingParameters{}};
    const webrtc::RtpParameters p = OutgoingVideoTuning::tune(current, s);
    QCOMPARE(p.encodings.size(), 2);
    for (const auto &e : p.encodings) {
        QTEST(*e.maxBitrate, "maxBitrate");
        QTEST(*e.minBitrate, "minBitrate");
        QTEST(e.scaleResolutionDownBy, "scaleDown");
        QTEST(e.priority, "priority");
        QCOMPARE(*e.maxFramerate, 24.0);
    }
    QTEST(p.degradationPreference, "degradation");
    // A minimum above 512000 is capped at 512000; 400000 is below the cap and is returned
    // unchanged.
    QCOMPARE(OutgoingVideoTuning::minBitrateFor(600000), qint64(512000));
    QCOMPARE(OutgoingVideoTuning::minBitrateFor(400000), qint64(400000));
}

// Parameters without encodings gain one active encoding with one temporal layer. It takes the
// default settings, so 20 Mbps and no downscaling.
void HostDataTest::tuningAddsAnEncoding()
{
    const webrtc::RtpParameters p = OutgoingVideoTuning::tune({}, HostRuntimeSettings{});
    QCOMPARE(p.encodings.size(), 1);
    QVERIFY(p.encodings[0].active);
    QCOMPARE(p.encodings[0].numTemporalLayers, 1);
    QCOMPARE(*p.encodings[0].maxBitrate, qint64(20000000));
    QCOMPARE(p.encodings[0].scaleResolutionDownBy, 1.0);
}

// expectIncoming must have registered the id with at least the declared size, and the size must be
// non-zero and no larger than kMaxFileBytes. Received bytes must equal the declared size exactly.
// Frames for unknown ids are dropped without an error. A second start for an active id is refused
// while the first transfer carries on, so "ab" + "c" still yields "abc".
void HostDataTest::receiveRules_data()
{
    QTest::addColumn<qint64>("offered"); // -1: never offered
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QByteArray>("file");     // expected file, empty: none
    QTest::addColumn<QStringList>("errors");
    // 14337 bytes are split into one 14336-byte chunk and one 1-byte chunk.
    const QByteArray big(14337, 'x');
    const QString id = QStringLiteral("t1");
    QTest::newRow("two chunks, 14336 + 1")
        << qint64(14337) << QStringList{start(id, 14337), chunk(id, 0, big.left(14336)), chunk(id, 1, big.mid(14336)), frame(QStringLiteral("fileEnd"), id)}
        << big << QStringList{};
    QTest::newRow("never offered")
        << qint64(-1) << QStringList{start(id, 3), chunk(id, 0, "abc"), frame(QStringLiteral("fileEnd"), id)}
        << QByteArray() << QStringList{QStringLiteral("Gecersiz dosya baslatma")};
    QTest::newRow("larger than offered")
        << qint64(2) << QStringList{start(id, 3), chunk(id, 0, "abc"), frame(QStringLiteral("fileEnd"), id)}
        << QByteArray() << QStringList{QStringLiteral("Gecersiz dosya baslatma")};
    QTest::newRow("more bytes than announced stop the transfer")
        << qint64(3) << QStringList{start(id, 3), chunk(id, 0, "abcd"), chunk(id, 1, "a"), frame(QStringLiteral("fileEnd"), id)}
        << QByteArray() << QStringList{QStringLiteral("Dosya boyutu uyusmadi: a.txt")};
    QTest::newRow("fewer bytes than announced")
        << qint64(3) << QStringList{start(id, 3), chunk(id, 0, "ab"), frame(QStringLiteral("fileEnd"), id)}
        << QByteArray() << QStringList{QStringLiteral("Dosya boyutu uyusmadi: a.txt")};
    QTest::newRow("size zero") << qint64(5) << QStringList{start(id, 0)} << QByteArray()
                               << QStringList{QStringLiteral("Gecersiz dosya baslatma")};
    QTest::newRow("unknown chunk and end are ignored")
        << qint64(-1) << QStringList{chunk(QStringLiteral("zz"), 0, "a"), frame(QStringLiteral("fileEnd"), QStringLiteral("zz"))}
        << QByteArray() << QStringList{};
    QTest::newRow("undecodable frame") << qint64(-1) << QStringList{QStringLiteral("{oops")} << QByteArray()
                                       << QStringList{QStringLiteral("Dosya mesaji hatasi: ")};
    QTest::newRow("a second start of the same id is refused")
        << qint64(3) << QStringList{start(id, 3), chunk(id, 0, "ab"), start(id, 3), chunk(id, 1, "c"), frame(QStringLiteral("fileEnd"), id)}
        << QByteArray("abc") << QStringList{QStringLiteral("Gecersiz dosya baslatma")};
    QTest::newRow("80 MiB limit") << qint64(RemoteFileTransfer::kMaxFileBytes + 1)
                                  << QStringList{start(id, RemoteFileTransfer::kMaxFileBytes + 1)} << QByteArray()
                                  << QStringList{QStringLiteral("Gecersiz dosya baslatma")};
}

// The three callbacks record the saved bytes, each progress step and each error message. Errors
// are compared by prefix because some messages end with details, such as the parser's message.
void HostDataTest::receiveRules()
{
    QFETCH(qint64, offered);
    QFETCH(QStringList, frames);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, errors);
    QByteArray got;
    QStringList gotErrors;
    QList<qint64> progress;
    RemoteFileTransfer transfer([&](const QString &, const QString &, const QByteArray &bytes) { got = bytes; },
                                [&](const QString &, const QString &, qint64 received, qint64) { progress << received; },
                                [&](const QString &message) { gotErrors << message; });
    // An offered size of -1 skips registration, so the start must be refused as never offered.
    if (offered >= 0)
        QVERIFY(transfer.expectIncoming(QStringLiteral("t1"), offered));
    for (const QString &f : frames)
        transfer.handleMessage(f);
    QCOMPARE(got, file);
    QCOMPARE(gotErrors.size(), errors.size());
    for (int i = 0; i < errors.size(); ++i)
        QVERIFY2(gotErrors[i].startsWith(errors[i]), qPrintable(gotErrors[i]));
    // After a complete file, the last progress report equals the full size.
    if (!file.isEmpty())
        QCOMPARE(progress.last(), qint64(file.size()));
}

// Fills all kMaxIncomingTransfers slots with 10-byte offers, checks that no more are accepted,
// then completes transfer "0" with one 1-byte chunk to free a slot.
void HostDataTest::incomingLimit()
{
    RemoteFileTransfer transfer({}, {}, {});
    for (int i = 0; i < RemoteFileTransfer::kMaxIncomingTransfers; ++i)
        QVERIFY(transfer.expectIncoming(QString::number(i), 10));
    QVERIFY(!transfer.canAcceptIncoming());
    QVERIFY(!transfer.expectIncoming(QStringLiteral("one more"), 10));
    // An empty id is also refused here, while every slot is taken.
    QVERIFY(!transfer.expectIncoming(QString(), 10));
    // A finished transfer frees its place.
    transfer.handleMessage(start(QStringLiteral("0"), 1));
    transfer.handleMessage(chunk(QStringLiteral("0"), 0, "z"));
    transfer.handleMessage(frame(QStringLiteral("fileEnd"), QStringLiteral("0")));
    QVERIFY(transfer.canAcceptIncoming());
}

void HostDataTest::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("reserved characters") << "a:b/c?.txt" << "a_b_c_.txt";
    QTest::newRow("all of them") << R"(\/:*?"<>|)" << "_________";
    QTest::newRow("parent folder") << ".." << "dosya.bin";
    QTest::newRow("dot") << "." << "dosya.bin";
    QTest::newRow("empty") << "" << "dosya.bin";
    QTest::newRow("traversal is flattened") << "../../etc/passwd" << ".._.._etc_passwd";
    QTest::newRow("control characters") << QStringLiteral("a\nb") << "a_b";
    QTest::newRow("plain") << "rapor 1.pdf" << "rapor 1.pdf";
}

void HostDataTest::safeNames()
{
    QFETCH(QString, name);
    QTEST(RemoteFileSavePlatform::safeFileName(name), "safe");
}

// writeFile takes a name, the bytes, an optional chosen folder, the downloads folder and an error
// output, and returns the written path or nullopt.
void HostDataTest::saving()
{
    QTemporaryDir downloads;
    QTemporaryDir chosen;
    QString error;
    // No folder chosen: "ZunoTransfers" under the downloads folder, created on demand.
    const auto first = RemoteFileSavePlatform::writeFile(QStringLiteral("a:b.txt"), "one", std::nullopt, downloads.path(), &error);
    QCOMPARE(first, std::optional<QString>(QDir(downloads.path()).filePath(QStringLiteral("ZunoTransfers/a_b.txt"))));
    // The same name again replaces the file.
    RemoteFileSavePlatform::writeFile(QStringLiteral("a:b.txt"), "two", QStringLiteral("  "), downloads.path(), &error);
    QFile f(*first);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("two"));
    // A chosen folder wins.
    const auto inChosen = RemoteFileSavePlatform::writeFile(QStringLiteral(".."), "x", chosen.path(), downloads.path(), &error);
    QCOMPARE(inChosen, std::optional<QString>(QDir(chosen.path()).filePath(QStringLiteral("dosya.bin"))));
    // Nowhere to write.
    QCOMPARE(RemoteFileSavePlatform::writeFile(QStringLiteral("a"), "x", std::nullopt, QString(), &error), std::nullopt);
    QVERIFY(error.isEmpty());

    // The asynchronous form completes on this thread.
    std::optional<std::optional<QString>> saved;
    QObject context;
    // The callback is delivered through `context`, so the wait below must keep the event loop
    // running.
    RemoteFileSavePlatform::saveDownloadedFile(
        QStringLiteral("b.bin"), QByteArray(1000, 'q'), std::nullopt, &context,
        [&](const std::optional<QString> &path, const QString &) { saved = path; }, downloads.path());
    QVERIFY(QTest::qWaitFor([&] { return saved.has_value(); }, 5000));
    QVERIFY(saved->value().endsWith(QLatin1String("ZunoTransfers/b.bin")));
}

// 1536 bytes are shown as 1.5 KB, i.e. bytes / 1024 with one decimal; kibText(0) still prints one
// decimal.
void HostDataTest::promptAndKibTexts()
{
    QCOMPARE(RemoteFileTransfer::promptText(1536, QStringLiteral("r.pdf")),
             QStringLiteral("Karsi taraf size \"r.pdf\" dosyasini gondermek istiyor.\nBoyut: 1.5 KB\n\nKabul etmek ister misiniz?"));
    QCOMPARE(DataChannelMessages::kibText(0), QStringLiteral("0.0"));
}

// The requested frame rate 45 appears both at the top level and in the mandatory block. The 30-60
// fps range and the 1280x720 to 3840x2160 size bounds do not depend on the arguments.
void HostDataTest::captureConstraints()
{
    const QVariantMap c = ScreenCaptureHelper::constraints(45, QStringLiteral("screen:0"));
    const QJsonObject expected = json(R"({"audio":false,"video":{"deviceId":{"exact":"screen:0"},"frameRate":45,
        "width":{"min":1280,"ideal":2560},"height":{"min":720,"ideal":1440},
        "mandatory":{"frameRate":45,"minFrameRate":30,"maxFrameRate":60,"minWidth":1280,"minHeight":720,"maxWidth":3840,"maxHeight":2160}}})");
    QCOMPARE(QJsonObject::fromVariantMap(c), expected);
}

QTEST_MAIN(HostDataTest)
#include "tst_host_data.moc"
