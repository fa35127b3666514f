/*
 * Unit tests for the viewer's per-session settings record, run without a window or network. They
 * check the serialised forms of the defaults and the session-settings message, and that copyWith
 * and withProfile return new instances that change only the fields they target. They also cover
 * how a combination of frame rate, scale and adaptive flag is recognised as a quality profile, and
 * how working copies clamp numbers while the record keeps them as given. Each slot starts from
 * ViewerSessionSettings::defaults(), and the last two slots check the texts tied to each
 * enumeration value and the rounding of slider values.
 */
#include "Features/Remote/Presentation/Viewer/ViewerSessionSettings.h"

#include <QJsonDocument>
#include <QTest>

using namespace zuno;

class TestViewerSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultRuntimeMap()
    {
        const auto s = ViewerSessionSettings::defaults();
        // The expected text fixes the key order as well as the formatting: whole doubles such as a
        // pointer speed of 1.0 are written as 1, and enumerations are written as their wire
        // strings.
        const QString expected = QStringLiteral(
            "{\"fitContain\":true,\"pointerSpeed\":1,\"audioEnabled\":true,\"showRemoteCursor\":true,"
            "\"hideHostCursor\":true,\"relativeMouseMode\":false,\"relativePointerSensitivity\":1,"
            "\"scrollSensitivity\":1,\"suppressLocalShortcuts\":true,\"adaptiveQuality\":true,\"targetFps\":60,"
            "\"resolutionScale\":1,\"clipboardSyncMode\":\"bidirectional\",\"autoAcceptFiles\":false,"
            "\"maxFileSizeMb\":200,\"audioQuality\":\"high\",\"autoReconnect\":true,\"keepAliveSeconds\":15}");
        QCOMPARE(s->toRuntimeMapJson(), expected);
        // The ordered text and the object form carry the same values.
        QCOMPARE(QJsonDocument::fromJson(expected.toUtf8()).object(), s->toRuntimeMap());
        // The message nests the same runtime map under "settings" next to a "type" field.
        const QJsonObject message = QJsonDocument::fromJson(s->toSessionSettingsMessage().toUtf8()).object();
        QCOMPARE(message.value(QLatin1String("type")).toString(), QStringLiteral("session-settings"));
        QCOMPARE(message.value(QLatin1String("settings")).toObject(), s->toRuntimeMap());
        // JSON object comparison ignores key order, so this prefix check is what pins "type" as
        // the first key of the message text.
        QVERIFY(s->toSessionSettingsMessage().startsWith(QLatin1String("{\"type\":\"session-settings\"")));
        // The defaults of 60 fps, scale 1 and adaptive quality on count as balanced, not quality;
        // the "55 0.95 adaptive" row below shows adaptive quality alone moving a high setting to
        // balanced.
        QCOMPARE(s->recognizedProfile(), ConnectionQualityProfile::balanced);
    }

    void copyWithKeepsOtherFieldsAndMakesNewInstance()
    {
        // copyWith takes designated-initialiser overrides, and any field left out keeps the source
        // record's value.
        const auto base = ViewerSessionSettings::defaults()->copyWith({.autoReconnect = false});
        const auto fast = base->withProfile(ConnectionQualityProfile::fast);
        // This compares pointers, so it proves that withProfile returned a separate instance
        // rather than changing base.
        QVERIFY(fast != base);
        QCOMPARE(fast->autoReconnect(), false);
        QCOMPARE(fast->adaptiveQuality(), true);
        // The fast profile writes 30 fps, scale 0.75, low audio and adaptive quality on;
        // autoReconnect, set false above, is left alone.
        QCOMPARE(fast->targetFps(), 30);
        QCOMPARE(fast->resolutionScale(), 0.75);
        QCOMPARE(fast->audioQuality(), AudioQualityProfile::low);
        // Every other field of the runtime map is unchanged.
        QJsonObject a = base->toRuntimeMap(), b = fast->toRuntimeMap();
        // Only the four keys a profile writes are removed, so any other field the profile touched
        // would make the comparison fail.
        for (const char *k : {"adaptiveQuality", "targetFps", "resolutionScale", "audioQuality"}) {
            a.remove(QLatin1String(k));
            b.remove(QLatin1String(k));
        }
        QCOMPARE(a, b);
        QCOMPARE(fast->recognizedProfile(), ConnectionQualityProfile::fast);
        QCOMPARE(base->withProfile(ConnectionQualityProfile::balanced)->recognizedProfile(),
                 ConnectionQualityProfile::balanced);
        QCOMPARE(base->withProfile(ConnectionQualityProfile::quality)->recognizedProfile(),
                 ConnectionQualityProfile::quality);
    }

    void profileRecognition_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("adaptive");
        QTest::addColumn<int>("expected");
        const int fast = int(ConnectionQualityProfile::fast), balanced = int(ConnectionQualityProfile::balanced),
                  quality = int(ConnectionQualityProfile::quality);
        // The rows sit on either side of the recognition boundaries: 30 fps or scale 0.8 counts as
        // fast even with the other value at its maximum, and 31 fps with 0.81 is balanced.
        QTest::newRow("30 fps full scale") << 30 << 1.0 << false << fast;
        QTest::newRow("31 fps 0.81") << 31 << 0.81 << true << balanced;
        QTest::newRow("60 fps 0.8") << 60 << 0.8 << false << fast;
        // Quality needs both a high frame rate and a high scale with adaptive quality off;
        // dropping to 54 fps or to scale 0.94 gives balanced.
        QTest::newRow("55 0.95 fixed") << 55 << 0.95 << false << quality;
        QTest::newRow("55 0.95 adaptive") << 55 << 0.95 << true << balanced;
        QTest::newRow("54 1.0 fixed") << 54 << 1.0 << false << balanced;
        QTest::newRow("60 0.94 fixed") << 60 << 0.94 << false << balanced;
    }
    void profileRecognition()
    {
        QFETCH(int, fps);
        QFETCH(double, scale);
        QFETCH(bool, adaptive);
        QFETCH(int, expected);
        // Only the three fields that profile recognition reads are overridden, and the rest stay
        // at their defaults.
        const auto s = ViewerSessionSettings::defaults()->copyWith(
            {.adaptiveQuality = adaptive, .targetFps = fps, .resolutionScale = scale});
        QCOMPARE(int(s->recognizedProfile()), expected);
    }

    void workingCopiesClamp_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("relative");
        QTest::addColumn<double>("scroll");
        QTest::addColumn<int>("maxMb");
        QTest::addColumn<int>("keepAlive");
        QTest::addColumn<double>("wSpeed");
        QTest::addColumn<double>("wRelative");
        QTest::addColumn<double>("wScroll");
        QTest::addColumn<qint64>("wBytes");
        QTest::addColumn<int>("wKeepAlive");
        // wBytes is the megabyte count times 1048576, so 200 MB gives 209715200.
        QTest::newRow("in range") << 1.2 << 0.5 << 2.0 << 200 << 15 << 1.2 << 0.5 << 2.0 << 209715200LL << 15;
        // Values below range are raised to the lower bounds: speed 0.7, relative and scroll 0.2,
        // file size 1 MB (1048576 bytes) and keep-alive 0.
        QTest::newRow("below") << 0.1 << 0.0 << -1.0 << 0 << -3 << 0.7 << 0.2 << 0.2 << 1048576LL << 0;
        // Values above range are cut to speed 1.7, relative 2.5, scroll 3.0, 2048 MB and
        // keep-alive 60; 2048 MB is 2147483648 bytes, one past the largest 32-bit int, which is
        // why the column is qint64.
        QTest::newRow("above") << 9.0 << 9.0 << 9.0 << 5000 << 99 << 1.7 << 2.5 << 3.0 << 2147483648LL << 60;
        // NaN and infinity fall back to 1.0 instead of being clamped to a bound, and a size of 1
        // MB stays 1048576 bytes.
        QTest::newRow("not a number") << qQNaN() << qInf() << qQNaN() << 1 << 0 << 1.0 << 1.0 << 1.0 << 1048576LL << 0;
    }
    void workingCopiesClamp()
    {
        QFETCH(double, speed);
        QFETCH(double, relative);
        QFETCH(double, scroll);
        QFETCH(int, maxMb);
        QFETCH(int, keepAlive);
        const auto s = ViewerSessionSettings::defaults()->copyWith({.pointerSpeed = speed,
                                                                     .relativePointerSensitivity = relative,
                                                                     .scrollSensitivity = scroll,
                                                                     .maxFileSizeMb = maxMb,
                                                                     .keepAliveSeconds = keepAlive});
        // The working copy is derived from the record; clamping happens here and not in copyWith.
        const auto w = ViewerSessionWorkingCopies::from(*s);
        QTEST(w.pointerSpeed, "wSpeed");
        QTEST(w.relativePointerSensitivity, "wRelative");
        QTEST(w.scrollSensitivity, "wScroll");
        QTEST(w.maxFileBytes, "wBytes");
        QTEST(w.keepAliveSeconds, "wKeepAlive");
        // The runtime map carries the record's values, unclamped.
        QCOMPARE(s->toRuntimeMap().value(QLatin1String("maxFileSizeMb")).toInt(), maxMb);
        QCOMPARE(s->toRuntimeMap().value(QLatin1String("keepAliveSeconds")).toInt(), keepAlive);
        // The working copy keeps the megabyte count as given next to its clamped byte count.
        QCOMPARE(w.maxFileSizeMb, maxMb);
    }

    void enumerationTexts()
    {
        // Each row pairs a clipboard mode with its wire, segment and summary texts and with which
        // directions it enables.
        struct Row { ClipboardSyncMode m; const char *wire, *segment, *summary; bool sends, applies; };
        const Row rows[] = {
            {ClipboardSyncMode::disabled, "disabled", "Kapali", "Kapali", false, false},
            {ClipboardSyncMode::bidirectional, "bidirectional", "Cift Yon", "Cift Yon", true, true},
            {ClipboardSyncMode::hostToViewer, "hostToViewer", "Host->Viewer", "Host -> Viewer", false, true},
            {ClipboardSyncMode::viewerToHost, "viewerToHost", "Viewer->Host", "Viewer -> Host", true, false},
        };
        for (const Row &r : rows) {
            QCOMPARE(wireString(r.m), QLatin1String(r.wire));
            QCOMPARE(segmentLabel(r.m), QLatin1String(r.segment));
            QCOMPARE(summaryLabel(r.m), QLatin1String(r.summary));
            QCOMPARE(viewerSendsClipboard(r.m), r.sends);
            QCOMPARE(viewerAppliesHostClipboard(r.m), r.applies);
            // Parsing each wire string gives back its mode, so wireString and
            // clipboardSyncModeFromWire round-trip for all four modes.
            QCOMPARE(clipboardSyncModeFromWire(QLatin1String(r.wire)), r.m);
        }
        QCOMPARE(diagnosticName(ClipboardSyncMode::bidirectional), QStringLiteral("ClipboardSyncMode.bidirectional"));
        QCOMPARE(label(AudioQualityProfile::low), QStringLiteral("Dusuk"));
        QCOMPARE(label(AudioQualityProfile::medium), QStringLiteral("Orta"));
        QCOMPARE(label(AudioQualityProfile::high), QStringLiteral("Yuksek"));
        QCOMPARE(diagnosticName(AudioQualityProfile::medium), QStringLiteral("AudioQualityProfile.medium"));
        QCOMPARE(label(ConnectionQualityProfile::fast), QStringLiteral("Hizli"));
        QCOMPARE(label(ConnectionQualityProfile::balanced), QStringLiteral("Dengeli"));
        QCOMPARE(label(ConnectionQualityProfile::quality), QStringLiteral("Kalite"));
        // Parsing is case-sensitive: a capitalised wire string yields no mode.
        QVERIFY(!clipboardSyncModeFromWire(QStringLiteral("Bidirectional")));
    }

    void sliderConversions()
    {
        // Frame rates are rounded to the nearest multiple of 5, so 42.4 gives 40 and 42.6 gives
        // 45; whole-number sliders round to the nearest integer, so 199.6 gives 200.
        QCOMPARE(ViewerSessionSettings::targetFpsFromSlider(42.4), 40);
        QCOMPARE(ViewerSessionSettings::targetFpsFromSlider(42.6), 45);
        QCOMPARE(ViewerSessionSettings::wholeNumberFromSlider(199.6), 200);
    }
};

QTEST_GUILESS_MAIN(TestViewerSettings)
#include "tst_viewer_settings.moc"
