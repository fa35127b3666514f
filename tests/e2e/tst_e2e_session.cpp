// One whole remote session through the real program: the runner application
// with a host window and a viewer window (each its own application-logic
// instance, messenger and input injector) on one Xvfb display, talking through
// zuno-service and a real WebRTC connection over loopback. The host's screen is
// the display itself, where the test draws its own X windows: a coloured
// marker to find in the decoded picture, and a target that records the input
// the host's injector posts into it.
//
// Both sides are driven through their screens: the host screen, its request
// dialog and screen picker; the viewer workspace (connection modal, tabs,
// settings dialog, detached window) when the program has it, otherwise the
// viewer's session controller directly.
//
// Steps run in order and share the session; a failure names its step.
#include "Features/Remote/Presentation/Windows/ViewerDetachedSession.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowChannel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>
#include <QWheelEvent>
#include <QtTest>

#include "E2eFixture.h" // last: it brings Xlib

using namespace zuno;
using namespace zuno::test;

namespace {
const QRect kMarker(80, 60, 240, 160);
const QRect kInner(40, 40, 160, 120); // inside the target, in its coordinates
const QColor kMarkerColour(0xE0, 0x20, 0x20);
const QColor kInnerColour(0x20, 0xC0, 0x40);
} // namespace

class TestE2eSession : public QObject {
    Q_OBJECT

public:
    runner::RunnerApplication *app = nullptr;

private:
    std::unique_ptr<E2eService> m_service;
    QTemporaryDir m_prefs;
    QTemporaryDir m_files;
    Display *m_x = nullptr;
    std::unique_ptr<X11TestWindow> m_marker;
    std::unique_ptr<X11TestWindow> m_target;
    runner::RunnerWindow *m_hostWindow = nullptr;
    runner::RunnerWindow *m_viewerWindow = nullptr;
    HostPageState *m_host = nullptr;
    ToastLog m_hostToasts;
    ToastLog m_viewerToasts;
    std::shared_ptr<E2eViewerComputer> m_computer = std::make_shared<E2eViewerComputer>();
    // The viewer workspace of the program, when it has one; else m_pane is made here.
    QObject *m_workspace = nullptr;
    std::unique_ptr<ViewerSessionPaneState> m_pane;
    webrtc::VideoFrameSink m_sink;
    int m_hostFolderRequests = 0;
    bool m_hostStopped = false;

    QQuickWindow *hostView() const { return m_hostWindow->view(); }
    QQuickWindow *viewerView() const { return m_viewerWindow->view(); }

    ViewerSessionPaneState *pane() const
    {
        return m_workspace ? shownPane(viewerView()->contentItem()) : m_pane.get();
    }
    QString entryId() const { return pane() ? pane()->sessionEntryId() : QString(); }

    QString context(const char *step, const char *what) const
    {
        ViewerSessionPaneState *p = pane();
        return QStringLiteral("step %1: %2 [host: \"%3\"; viewer: \"%4\"; host toasts: %5; viewer toasts: %6]")
            .arg(QLatin1String(step), QLatin1String(what), m_host ? m_host->status() : QString(),
                 p ? p->statusText() : QStringLiteral("<no pane>"), m_hostToasts.messages.join(QLatin1String(" | ")),
                 m_viewerToasts.messages.join(QLatin1String(" | ")));
    }

    // --- the picture ---------------------------------------------------------

    // The test's frame sink follows the remote track of the pane shown.
    void followPicture()
    {
        ViewerSessionPaneState *p = pane();
        if (!p || !p->remoteStream())
            return;
        const webrtc::MediaStreamTrackPtr track = p->remoteStream()->getVideoTracks().value(0);
        if (track && m_sink.track() != track)
            m_sink.setTrack(track);
    }
    quint64 frames()
    {
        followPicture();
        return m_sink.frameCount();
    }
    QSize frameSize()
    {
        followPicture();
        return m_sink.frameSize();
    }
    // The colour of the decoded picture at a point of the shared source.
    QColor pictureAt(QPointF sourcePoint, QSizeF sourceSize)
    {
        followPicture();
        const QImage frame = m_sink.latestFrame().copy();
        if (frame.isNull())
            return {};
        const QPoint p(int(sourcePoint.x() * frame.width() / sourceSize.width()),
                       int(sourcePoint.y() * frame.height() / sourceSize.height()));
        return meanColour(frame, p);
    }

    // --- the viewer's actions -------------------------------------------------

    // The user opens a session with the code as the host shows it (with blanks).
    bool connectViewer(const QString &shownCode, const QString &password)
    {
        if (!m_workspace) {
            ViewerSessionPaneInputs inputs;
            inputs.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            inputs.code = QString(shownCode).remove(QLatin1Char(' '));
            inputs.password = password;
            m_pane = std::make_unique<ViewerSessionPaneState>(
                *m_viewerWindow->app(), inputs, &m_viewerWindow->app()->viewerCommandBus(),
                std::make_shared<E2eViewerPlatform>(*m_viewerWindow->app(), m_computer));
            m_pane->setRtcConfigurationOverrides(loopbackOnly());
            m_pane->start();
            return true;
        }
        auto fail = [](const std::string &why) {
            qWarning("connecting the viewer: %s", why.c_str());
            return false;
        };
        if (!m_workspace->property("connectionModalOpen").toBool()
            && !pressButton(viewerView(), QStringLiteral("newConnectionButton")))
            return fail("no new-connection button");
        // The fields may still hold what was typed last time: the user clears them.
        m_workspace->setProperty("codeField", QString());
        m_workspace->setProperty("passwordField", QString());
        QQuickItem *code = nullptr;
        if (!QTest::qWaitFor([&] { return (code = findReady(viewerView()->contentItem(), QStringLiteral("codeField"))); }, kWait)) {
            QObject *field = findInWindow(viewerView(), QStringLiteral("codeField"));
            QObject *dialog = findInWindow(viewerView(), QStringLiteral("connectionDialog"));
            return fail(QStringLiteral("no code field (modal state %1, dialog visible %2 opened %3, a field %4 visible %5)")
                            .arg(m_workspace->property("connectionModalOpen").toBool())
                            .arg(dialog ? dialog->property("visible").toBool() : false)
                            .arg(dialog ? dialog->property("opened").toBool() : false)
                            .arg(field != nullptr)
                            .arg(field ? field->property("visible").toBool() : false)
                            .toStdString());
        }
        QQuickItem *passwordField = findReady(viewerView()->contentItem(), QStringLiteral("passwordField"));
        code->forceActiveFocus();
        typeInto(code, shownCode);
        if (code->property("text").toString() != shownCode)
            return fail("the code field shows " + code->property("text").toString().toStdString());
        passwordField->forceActiveFocus();
        typeInto(passwordField, password);
        return clickNamed(viewerView(), QStringLiteral("connectButton")) || fail("no connect button");
    }

    bool viewerSendsFile(const QString &path)
    {
        m_computer->nextPick = path;
        if (m_workspace)
            return clickNamed(viewerView(), QStringLiteral("tabSendFile"));
        m_viewerWindow->app()->viewerCommandBus().sendFile(entryId());
        return true;
    }
    bool viewerTogglesRecording()
    {
        if (m_workspace)
            return clickNamed(viewerView(), QStringLiteral("tabRecord"));
        m_viewerWindow->app()->viewerCommandBus().toggleRecord(entryId());
        return true;
    }
    // A setting changed in the session's settings dialog while connected.
    bool viewerChangesSettings(const ViewerSessionSettingsChange &change, const QString &key, const QVariant &value)
    {
        if (!m_workspace) {
            m_pane->setSettings(m_pane->effectiveSettings()->copyWith(change));
            return true;
        }
        if (!clickNamed(viewerView(), QStringLiteral("tabSettings")))
            return false;
        QObject *dialog = findInWindow(viewerView(), QStringLiteral("sessionSettingsDialog"));
        if (!dialog || !QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, kWait))
            return false;
        // The dialog's controls store through the workspace; this one as the slider or segment would.
        bool stored = false;
        QMetaObject::invokeMethod(m_workspace, "updateSetting", Q_RETURN_ARG(bool, stored), Q_ARG(QString, entryId()),
                                  Q_ARG(QString, key), Q_ARG(QVariant, value));
        return clickNamed(viewerView(), QStringLiteral("settingsClose")) && stored
               && QTest::qWaitFor([dialog] { return !dialog->property("visible").toBool(); }, kWait);
    }

    // A point of the shared source, in the viewer window, where the picture shows it.
    QPointF viewerPoint(QPointF sourcePoint, QSizeF sourceSize)
    {
        auto *video = qobject_cast<QQuickItem *>(findInWindow(viewerView(), QStringLiteral("videoView")));
        QRectF r;
        QMetaObject::invokeMethod(video, "videoRect", Q_RETURN_ARG(QRectF, r));
        return video->mapToScene(QPointF(r.x() + sourcePoint.x() * r.width() / sourceSize.width(),
                                         r.y() + sourcePoint.y() * r.height() / sourceSize.height()));
    }
    // Pointer over the video area, pressed with `button` (none: only moved).
    void viewerPointer(QPointF sourcePoint, QSizeF sourceSize, Qt::MouseButton button)
    {
        if (m_workspace) {
            const QPoint at = viewerPoint(sourcePoint, sourceSize).toPoint();
            QTest::mouseMove(viewerView(), at + QPoint(-4, -4));
            QTest::mouseMove(viewerView(), at);
            if (button != Qt::NoButton)
                QTest::mouseClick(viewerView(), button, Qt::NoModifier, at);
            return;
        }
        const QSizeF view(960, 540);
        m_pane->setVideoGeometry(view.width(), view.height(), int(sourceSize.width()), int(sourceSize.height()));
        const QPointF at(sourcePoint.x() * view.width() / sourceSize.width(),
                         sourcePoint.y() * view.height() / sourceSize.height());
        m_pane->pointerMoved(-4, -4, at.x() - 4, at.y() - 4);
        m_pane->pointerMoved(4, 4, at.x(), at.y());
        if (button != Qt::NoButton) {
            m_pane->pointerPressed(at.x(), at.y(), int(button));
            m_pane->pointerReleased(at.x(), at.y(), int(Qt::NoButton));
        }
    }
    // One notch of the wheel towards the user, over the video area.
    void viewerWheelDown(QPointF sourcePoint, QSizeF sourceSize)
    {
        if (!m_workspace) {
            m_pane->wheelTurned(0, -120, 0, 0);
            return;
        }
        const QPointF at = viewerPoint(sourcePoint, sourceSize);
        QWheelEvent wheel(at, viewerView()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewerView(), &wheel);
    }
    void viewerTypes(const QString &text)
    {
        if (m_workspace) {
            typeInto(qobject_cast<QQuickItem *>(findInWindow(viewerView(), QStringLiteral("videoInput"))), text);
            return;
        }
        for (const QChar c : text) {
            const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
            m_pane->keyEvent(key, 0, QString(c), 0, true, false);
            m_pane->keyEvent(key, 0, QString(c), 0, false, false);
        }
    }

    static bool near(QPoint a, QPoint b, int slack = 3)
    {
        return std::abs(a.x() - b.x()) <= slack && std::abs(a.y() - b.y()) <= slack;
    }

    // --- dialogs and files ----------------------------------------------------

    // The item of the window whose "text" is `text` (tiles without names).
    static QQuickItem *itemWithText(QQuickItem *root, const QString &text)
    {
        if (!root)
            return nullptr;
        if (root->property("text").toString() == text && itemReady(root))
            return root;
        const auto children = root->childItems();
        for (QQuickItem *child : children)
            if (QQuickItem *hit = itemWithText(child, text))
                return hit;
        return nullptr;
    }

    // The confirmation modal of a window shows `title`: the user presses its confirm button.
    static bool confirmModal(QQuickWindow *window, const QString &title)
    {
        const bool shown = QTest::qWaitFor(
            [&] {
                QObject *t = findInWindow(window, QStringLiteral("confirmTitle"));
                return t && t->property("text").toString() == title
                       && itemReady(qobject_cast<QQuickItem *>(findInWindow(window, QStringLiteral("confirmOk"))));
            },
            kWait);
        QTest::qWait(400); // the modal scales in; press once it has settled
        return shown && clickNamed(window, QStringLiteral("confirmOk"));
    }

    static QByteArray randomBytes(qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator rng(42);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(rng.bounded(256));
        return bytes;
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_files.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return f.fileName();
    }
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString receivedPath(const QString &name)
    {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/ZunoTransfers/")
               + name;
    }

    // The host screen's file dialog is open: the user chooses `path`. The
    // answer goes in as the dialog's own "accepted" hands it over; the dialog
    // (Qt's) is then closed.
    bool chooseInHostFileDialog(const QString &path)
    {
        QObject *dialog = findByClass(findInWindow(hostView(), QStringLiteral("hostPage")), "FileDialog");
        if (!dialog || !QTest::qWaitFor([dialog] { return dialog->property("visible").toBool(); }, kWait))
            return false;
        m_host->answerFilePick(QUrl::fromLocalFile(path).toString());
        QMetaObject::invokeMethod(dialog, "close");
        return true;
    }

    // A button of a window's view is pressed; header buttons of Qt Quick
    // Controls take the signal their pointer handling ends in.
    static bool pressButton(QQuickWindow *window, const QString &name)
    {
        QObject *button = nullptr;
        if (!QTest::qWaitFor([&] { return itemReady(qobject_cast<QQuickItem *>(button = findInWindow(window, name))); }, kWait))
            return false;
        return QMetaObject::invokeMethod(button, "clicked");
    }

    // ffprobe reads a VP8 video stream with frames out of the file.
    static bool playable(const QString &file)
    {
        QProcess p;
        p.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,nb_read_frames"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1"), file});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return false;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const auto frames = QRegularExpression(QStringLiteral("nb_read_frames=(\\d+)")).match(out);
        return out.contains(QLatin1String("codec_name=vp8")) && frames.hasMatch() && frames.captured(1).toInt() > 0;
    }

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<E2eService>();
        QVERIFY2(m_service->start(), "zuno-service did not start");
        m_x = XOpenDisplay(nullptr);
        QVERIFY2(m_x, "needs an X display (run under Xvfb)");
        useTestViewerPanes(m_computer);

        // Two computers: each window keeps its own preferences; detached windows are the viewer's too.
        m_hostWindow = openComputerWindow(*app, m_prefs.filePath(QStringLiteral("host.ini")), m_service->baseUrl(),
                                          kHostGeometry);
        m_viewerWindow = openComputerWindow(*app, m_prefs.filePath(QStringLiteral("viewer.ini")),
                                            m_service->baseUrl(), kViewerGeometry);
        QVERIFY(m_hostWindow && m_viewerWindow);
        m_hostToasts.follow(*m_hostWindow->app());
        m_viewerToasts.follow(*m_viewerWindow->app());

        m_marker = std::make_unique<X11TestWindow>(m_x, kMarker, kMarkerColour.rgb(), QStringLiteral("zuno-e2e-marker"));
        m_target = std::make_unique<X11TestWindow>(m_x, kTarget, kTargetColour.rgb(), QStringLiteral("zuno-e2e-target"));
        const Window inner = XCreateSimpleWindow(m_x, m_target->id(), kInner.x(), kInner.y(), unsigned(kInner.width()),
                                                 unsigned(kInner.height()), 0, 0, kInnerColour.rgb() & 0xFFFFFF);
        XMapWindow(m_x, inner);
        XSync(m_x, False);

        // The viewer's side: the workspace behind the viewer card, if the program has it.
        QVERIFY(clickNamed(viewerView(), QStringLiteral("viewerCard"), kWait));
        QObject *page = nullptr;
        if (QTest::qWaitFor([&] { return (page = findInWindow(viewerView(), QStringLiteral("viewerPage"))); }, 3000)) {
            settle(page);
            m_workspace = page->property("pageState").value<QObject *>();
        }
        qInfo("viewer side: %s", m_workspace ? "the viewer workspace" : "the session controller");
    }

    void cleanupTestCase()
    {
        m_sink.setTrack(nullptr);
        m_pane.reset();
        m_marker.reset();
        m_target.reset();
        if (m_x)
            XCloseDisplay(m_x);
    }

    // 1. The host creates a session; the viewer types the code as shown (with
    // blanks) and the password; the host approves and picks the screen.
    void step1_connectApproveAndPickScreen()
    {
        m_host = openHostPage(m_hostWindow);
        STEP_VERIFY("1", m_host);
        connect(m_host, &HostPageState::folderPickRequested, this, [this]() { ++m_hostFolderRequests; });
        STEP_VERIFY("1", clickNamed(hostView(), QStringLiteral("mainButton")));
        STEP_TRY("1", m_host->hasSession(), kWait);
        STEP_TRY("1", m_hostToasts.has(QStringLiteral("Oturum olusturuldu!")), kWait);
        const QString shownCode = textOf(hostView(), QStringLiteral("codeTile"), QStringLiteral("value"));
        const QString shownPassword = textOf(hostView(), QStringLiteral("passwordTile"), QStringLiteral("value"));
        STEP_VERIFY("1", shownCode == grouped(m_host->code()) && shownCode.contains(QLatin1Char(' ')));
        STEP_VERIFY("1", shownPassword == m_host->password());

        STEP_VERIFY("1", connectViewer(shownCode, shownPassword));
        STEP_TRY("1", m_host->approvalDialogOpen(), kWait);
        STEP_TRY("1", pane() && pane()->statusText() == QStringLiteral("Host onayi bekleniyor..."), kWait);
        STEP_VERIFY("1", clickNamed(hostView(), QStringLiteral("approveButton")));
        STEP_TRY("1", m_host->screenPicker() && !m_host->screenPicker()->loading(), kWait);
        QQuickItem *tile = nullptr;
        STEP_TRY("1", itemReady(tile = delegateNamed(hostView()->contentItem(), QStringLiteral("Screen"))), kWait);
        STEP_VERIFY("1", clickItem(tile));
        STEP_TRY("1", m_host->screenPicker() && m_host->screenPicker()->canShare(), kWait);
        STEP_VERIFY("1", clickNamed(hostView(), QStringLiteral("shareButton")));

        STEP_TRY("1", pane()->streaming(), kWait);
        STEP_TRY("1", m_host->connected(), kWait);
        STEP_TRY("1", pane()->statusText() == QStringLiteral("Ekran goruntuleniyor."), kWait);
        STEP_VERIFY("1", m_host->status() == QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
    }

    // 2. Frames show the host's screen: the marker's colour where it lies.
    void step2_framesShowTheHostScreen()
    {
        if (!pane() || !pane()->streaming())
            QSKIP("needs step 1");
        STEP_TRY("2", frames() > 5, kWait);
        // The encoder may scale the picture down under load: positions are
        // compared as fractions of the picture.
        // The count runs on the streaming thread; the size follows on the UI thread.
        STEP_TRY("2", !frameSize().isEmpty(), kWait);
        STEP_TRY("2", closeColour(pictureAt(QRectF(kMarker).center(), kScreen), kMarkerColour), kWait);
        STEP_TRY("2", closeColour(pictureAt(QPointF(kTarget.right() - 60, kTarget.bottom() - 60), kScreen), kTargetColour),
                 kWait);
        if (m_workspace) {
            // The pane's video view shows the same picture.
            QObject *video = findInWindow(viewerView(), QStringLiteral("videoView"));
            STEP_TRY("2", video && video->property("framesShown").toULongLong() > 5, kWait);
        }
    }

    // 3. Pointer moves, clicks, wheel and typed text from the viewer reach the
    // target window on the host's display at the right place.
    void step3_inputReachesTheHostDisplay()
    {
        if (!pane() || !pane()->streaming())
            QSKIP("needs step 1");
        m_target->focus();
        m_target->clear();

        const QPoint move(700, 200);
        viewerPointer(move, kScreen, Qt::NoButton);
        STEP_TRY("3", near(x11Pointer(m_x), move), kWait);

        const QPoint click(900, 300);
        viewerPointer(click, kScreen, Qt::LeftButton);
        viewerPointer(click, kScreen, Qt::RightButton);
        STEP_TRY("3", m_target->ofType(ButtonRelease).size() >= 2, kWait);
        const QList<XEvent> presses = m_target->ofType(ButtonPress);
        STEP_VERIFY("3", presses.size() == 2);
        STEP_VERIFY("3", presses[0].xbutton.button == Button1 && presses[1].xbutton.button == Button3);
        STEP_VERIFY("3", near(QPoint(presses[0].xbutton.x, presses[0].xbutton.y), click - kTarget.topLeft()));
        STEP_VERIFY("3", near(QPoint(presses[1].xbutton.x, presses[1].xbutton.y), click - kTarget.topLeft()));

        // One notch down on the viewer's wheel: three lines down on the host.
        m_target->clear();
        viewerWheelDown(click, kScreen);
        STEP_TRY("3", m_target->ofType(ButtonPress).size() >= 3, kWait);
        for (const XEvent &ev : m_target->ofType(ButtonPress))
            STEP_VERIFY("3", ev.xbutton.button == Button5);

        m_target->clear();
        m_target->focus();
        viewerTypes(QStringLiteral("zuno 42"));
        STEP_TRY("3", m_target->typedText() == QStringLiteral("zuno 42"), kWait);
    }

    // 4. Clipboard text both ways by default; after the viewer switches to
    // "host to viewer" during the session, nothing goes from the viewer.
    void step4_clipboard()
    {
        if (!pane() || !pane()->streaming())
            QSKIP("needs step 1");
        QClipboard *hostClipboard = QGuiApplication::clipboard();
        hostClipboard->setText(QStringLiteral("from the host 1"));
        STEP_TRY("4", m_computer->clipboard == QStringLiteral("from the host 1"), kWait);
        m_computer->clipboard = QStringLiteral("from the viewer 1");
        STEP_TRY("4", hostClipboard->text() == QStringLiteral("from the viewer 1"), kWait);

        STEP_VERIFY("4", viewerChangesSettings({.clipboardSyncMode = ClipboardSyncMode::hostToViewer},
                                               QStringLiteral("clipboardSyncMode"), int(ClipboardSyncMode::hostToViewer)));
        STEP_TRY("4", m_host->runtimeSettings().clipboardSyncMode == QStringLiteral("hostToViewer"), kWait);
        m_computer->clipboard = QStringLiteral("from the viewer 2");
        QTest::qWait(4 * ViewerSessionPaneState::kClipboardPollMs); // several polls of both sides
        STEP_VERIFY("4", hostClipboard->text() == QStringLiteral("from the viewer 1"));
        hostClipboard->setText(QStringLiteral("from the host 2"));
        STEP_TRY("4", m_computer->clipboard == QStringLiteral("from the host 2"), kWait);
        STEP_VERIFY("4", viewerChangesSettings({.clipboardSyncMode = ClipboardSyncMode::bidirectional},
                                               QStringLiteral("clipboardSyncMode"), int(ClipboardSyncMode::bidirectional)));
        STEP_TRY("4", m_host->runtimeSettings().clipboardSyncMode == QStringLiteral("bidirectional"), kWait);
    }

    // 5. A file each way with offer and acceptance; the saved bytes are the
    // sent ones. A file over the session limit is refused.
    void step5_files()
    {
        if (!pane() || !pane()->streaming())
            QSKIP("needs step 1");
        // Viewer to host: the tab's "Dosya Gonder", the host's user accepts.
        const QByteArray toHost = randomBytes(300 * 1024 + 7);
        STEP_VERIFY("5", viewerSendsFile(writeFile(QStringLiteral("to-host.bin"), toHost)));
        STEP_VERIFY("5", confirmModal(hostView(), QStringLiteral("Dosya Transferi")));
        // The folder chooser follows the acceptance; closed without a choice the
        // file goes to the default folder.
        STEP_TRY("5", m_hostFolderRequests == 1, kWait);
        QObject *chooser = findByClass(findInWindow(hostView(), QStringLiteral("hostPage")), "FolderDialog");
        STEP_VERIFY("5", chooser);
        QMetaObject::invokeMethod(chooser, "reject");
        STEP_TRY("5", m_viewerToasts.has(QStringLiteral("Gonderildi: to-host.bin")), kWait);
        STEP_TRY("5", readAll(receivedPath(QStringLiteral("to-host.bin"))) == toHost, kWait);
        STEP_TRY("5", m_hostToasts.hasPrefix(QStringLiteral("Dosya alindi: ")), kWait);

        // Host to viewer: the host's "Dosya Gonder" tile, the viewer's user accepts.
        const QByteArray toViewer = randomBytes(200 * 1024 + 3);
        const QString toViewerPath = writeFile(QStringLiteral("to-viewer.bin"), toViewer);
        STEP_VERIFY("5", clickItem(itemWithText(hostView()->contentItem(), QStringLiteral("Dosya Gonder"))));
        STEP_TRY("5", m_host->fileBusy(), kWait);
        STEP_VERIFY("5", chooseInHostFileDialog(toViewerPath));
        STEP_VERIFY("5", confirmModal(viewerView(), QStringLiteral("Dosya Transferi")));
        STEP_TRY("5", m_hostToasts.has(QStringLiteral("Gonderildi: to-viewer.bin")), kWait);
        STEP_TRY("5", readAll(receivedPath(QStringLiteral("to-viewer.bin"))) == toViewer, kWait);
        STEP_TRY("5", !m_host->fileBusy(), kWait);

        // A limit of 1 MB for the session: one byte more is refused on each side.
        STEP_VERIFY("5", viewerChangesSettings({.maxFileSizeMb = 1}, QStringLiteral("maxFileSizeMb"), 1));
        STEP_TRY("5", m_host->runtimeSettings().maxFileBytes == 1024 * 1024, kWait);
        const QString big = writeFile(QStringLiteral("too-big.bin"), randomBytes(1024 * 1024 + 1));
        STEP_VERIFY("5", viewerSendsFile(big));
        STEP_TRY("5", m_viewerToasts.has(QStringLiteral("Dosya limiti asildi (1 MB).")), kWait);
        STEP_VERIFY("5", clickItem(itemWithText(hostView()->contentItem(), QStringLiteral("Dosya Gonder"))));
        STEP_TRY("5", m_host->fileBusy(), kWait);
        STEP_VERIFY("5", chooseInHostFileDialog(big));
        STEP_TRY("5", m_hostToasts.has(QStringLiteral("Dosya limiti asildi (1 MB).")), kWait);
        STEP_TRY("5", !m_host->fileBusy(), kWait);
        STEP_VERIFY("5", !QFile::exists(receivedPath(QStringLiteral("too-big.bin"))));
        STEP_VERIFY("5", viewerChangesSettings({.maxFileSizeMb = 200}, QStringLiteral("maxFileSizeMb"), 200));
    }

    // 6. Recording with the other side's consent, on each side: a playable WebM.
    void step6_recording()
    {
        if (!pane() || !pane()->streaming())
            QSKIP("needs step 1");
        const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);

        // The host asks; the viewer's user agrees.
        STEP_VERIFY("6", clickItem(itemWithText(hostView()->contentItem(), QStringLiteral("Kaydi Baslat"))));
        STEP_VERIFY("6", confirmModal(viewerView(), QStringLiteral("Kayit Onayi")));
        STEP_TRY("6", m_host->recording(), kWait);
        QTest::qWait(2500);
        STEP_VERIFY("6", clickItem(itemWithText(hostView()->contentItem(), QStringLiteral("Kaydi Durdur"))));
        STEP_TRY("6", !m_host->recording(), kWait);
        STEP_TRY("6", m_viewerToasts.has(QStringLiteral("host tarafi kaydi durdurdu.")), kWait);
        QStringList hostFiles;
        STEP_TRY("6", !(hostFiles = findFiles(videos, QStringLiteral("zuno-host-record-*.webm"))).isEmpty(), kWait);
        STEP_TRY("6", playable(hostFiles.first()), kWait);

        // The viewer asks (its tab's record button); the host's user agrees.
        STEP_VERIFY("6", viewerTogglesRecording());
        STEP_VERIFY("6", confirmModal(hostView(), QStringLiteral("Kayit Onayi")));
        STEP_TRY("6", pane()->recording(), kWait);
        QTest::qWait(2500);
        STEP_VERIFY("6", viewerTogglesRecording());
        STEP_TRY("6", !pane()->recording(), kWait);
        QStringList viewerFiles;
        STEP_TRY("6", !(viewerFiles = findFiles(videos, QStringLiteral("zuno-viewer-record-*.webm"))).isEmpty(), kWait);
        STEP_TRY("6", playable(viewerFiles.first()), kWait);
    }

    // 7. The session moves into a window of its own and back; the picture goes on.
    void step7_detachAndReturn()
    {
        if (!pane() || !pane()->streaming())
            QSKIP("needs step 1");
        const size_t before = app->windows().windows().size();
        const QString id = entryId();
        runner::RunnerWindow *detached = nullptr;
        ViewerSessionPaneState *detachedPane = nullptr;
        std::unique_ptr<ViewerSessionPaneState> ownPane; // without the workspace
        QSignalSpy returned(&m_viewerWindow->app()->viewerWindowChannel(), &ViewerWindowChannel::sessionReturned);

        if (m_workspace) {
            STEP_VERIFY("7", clickNamed(viewerView(), QStringLiteral("tabDetach")));
        } else {
            m_viewerWindow->app()->viewerWindowChannel().ensureMainWindowHandler();
            STEP_VERIFY("7", m_viewerWindow->app()->viewerWindowChannel().openDetachedWindow(m_pane->detachedSession()));
        }
        STEP_TRY("7", app->windows().windows().size() == before + 1, kWait);
        detached = app->windows().windows().back().get();
        STEP_VERIFY("7", placeWindow(detached, kViewerGeometry));
        if (m_workspace) {
            STEP_TRY("7", (detachedPane = shownPane(detached->view()->contentItem())), kWait);
            STEP_TRY("7", !shownPane(viewerView()->contentItem()), kWait); // the tab went
        } else {
            ViewerDetachedSession moved = m_pane->detachedSession();
            ownPane = std::make_unique<ViewerSessionPaneState>(
                *detached->app(), ViewerSessionPaneInputs::fromDetachedSession(moved),
                &detached->app()->viewerCommandBus(), std::make_shared<E2eViewerPlatform>(*detached->app(), m_computer));
            ownPane->setRtcConfigurationOverrides(loopbackOnly());
            ownPane->start();
            m_pane.reset();
            detachedPane = ownPane.get();
        }
        STEP_TRY("7", detachedPane->streaming(), kWait);
        STEP_TRY("7", detachedPane->statusText() == QStringLiteral("Ekran goruntuleniyor."), kWait);
        STEP_VERIFY("7", !detachedPane->ended());
        m_sink.setTrack(detachedPane->remoteStream()->getVideoTracks().value(0));
        quint64 seen = m_sink.frameCount();
        STEP_TRY("7", m_sink.frameCount() > seen + 10, kWait);
        STEP_TRY("7", closeColour(meanColour(m_sink.latestFrame().copy(),
                                             QPoint(kMarker.center().x() * m_sink.frameSize().width() / kScreen.width(),
                                                    kMarker.center().y() * m_sink.frameSize().height() / kScreen.height())),
                                  kMarkerColour),
                 kWait);

        // Back to the main window: "Ana pencereye geri al".
        if (m_workspace) {
            STEP_VERIFY("7", pressButton(detached->view(), QStringLiteral("detached_returnSession")));
        } else {
            bool delivered = false;
            detached->app()->viewerWindowChannel().returnSessionToMainWindow(detachedPane->detachedSession(),
                                                                               [&delivered] { delivered = true; });
            STEP_TRY("7", delivered, kWait);
            ownPane.reset();
            detached->view()->close();
        }
        STEP_TRY("7", returned.size() == 1, kWait);
        STEP_VERIFY("7", returned.at(0).at(0).value<ViewerDetachedSession>().id == id);
        STEP_TRY("7", app->windows().windows().size() == before, kWait);
        if (!m_workspace)
            m_pane = std::make_unique<ViewerSessionPaneState>(
                *m_viewerWindow->app(),
                ViewerSessionPaneInputs::fromDetachedSession(returned.at(0).at(0).value<ViewerDetachedSession>()),
                &m_viewerWindow->app()->viewerCommandBus(),
                std::make_shared<E2eViewerPlatform>(*m_viewerWindow->app(), m_computer));
        if (m_pane && !m_workspace) {
            m_pane->setRtcConfigurationOverrides(loopbackOnly());
            m_pane->start();
        }
        STEP_TRY("7", pane() && pane()->sessionEntryId() == id, kWait);
        STEP_TRY("7", pane()->streaming(), kWait);
        STEP_TRY("7", pane()->statusText() == QStringLiteral("Ekran goruntuleniyor."), kWait);
        seen = frames();
        STEP_TRY("7", frames() > seen + 10, kWait);
        STEP_VERIFY("7", m_host->connected());
    }

    // 8. The connection is cut: the viewer notices, reconnects by itself and
    // the picture returns. Inside the test's own network namespace the cut is
    // real (loopback goes down until the viewer has noticed); elsewhere the
    // viewer is told that ICE dropped.
    void step8_cutAndReconnect()
    {
        if (!pane() || !pane()->streaming())
            QSKIP("needs step 1");
        const QString token = pane()->resumeToken();
        if (qEnvironmentVariable("ZUNO_IN_NETNS") == QLatin1String("1")) {
            struct LoopbackCut {
                static bool set(const char *state)
                {
                    return QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"),
                                                                    QStringLiteral("lo"), QLatin1String(state)})
                           == 0;
                }
                LoopbackCut() { ok = set("down"); }
                ~LoopbackCut() { set("up"); }
                bool ok = false;
            } cut;
            STEP_VERIFY("8", cut.ok);
            // ICE keep-alive checks notice a silent peer after about 40-45 s.
            STEP_TRY("8", pane()->reconnecting(), 60000);
        } else {
            pane()->onIceConnectionState(webrtc::IceConnectionState::Disconnected);
        }
        STEP_VERIFY("8", pane()->reconnecting());
        STEP_VERIFY("8", pane()->statusText() == QStringLiteral("Baglanti yeniden kuruluyor..."));
        STEP_TRY("8", pane()->resumeToken() != token, kWait);
        STEP_TRY("8", !pane()->reconnecting(), kWait);
        STEP_TRY("8", m_host->connected(), kWait);
        STEP_VERIFY("8", !pane()->ended());
        const quint64 seen = frames();
        STEP_TRY("8", frames() > seen + 10, kWait);
        STEP_TRY("8", closeColour(pictureAt(QRectF(kMarker).center(), kScreen), kMarkerColour), kWait);
    }

    // 9. The host stops: the viewer shows the ended screen.
    void step9_hostStops()
    {
        if (!pane() || !pane()->streaming())
            QSKIP("needs step 1");
        STEP_VERIFY("9", clickNamed(hostView(), QStringLiteral("mainButton")));
        STEP_VERIFY("9", confirmModal(hostView(), QStringLiteral("Paylasimi Durdur")));
        STEP_TRY("9", !m_host->hasSession(), kWait);
        STEP_TRY("9", pane()->ended(), kWait);
        STEP_TRY("9", pane()->statusText() == QStringLiteral("Host baglantiyi kapatti."), kWait);
        STEP_VERIFY("9", m_viewerToasts.has(QStringLiteral("Host baglantidan ayrildi.")));
        if (m_workspace)
            STEP_TRY("9", textOf(viewerView(), QStringLiteral("endedScreen"), QStringLiteral("endedStatus"))
                              == QStringLiteral("Host baglantiyi kapatti."),
                     kWait);
        STEP_TRY("9", findInWindow(hostView(), QStringLiteral("mainButton"))->property("text").toString()
                          == QStringLiteral("Paylasimi Baslat"),
                 kWait);
        m_hostStopped = true;
    }

    // 3 (continued). A shared window away from the screen's origin: its picture,
    // and input mapped into it.
    void step10_sharedWindowOffOrigin()
    {
        if (!m_hostStopped)
            QSKIP("needs step 9");
        // The ended tab is closed ("Sekmeyi Kapat").
        if (m_workspace)
            STEP_VERIFY("3w", clickNamed(viewerView(), QStringLiteral("closeTabButton")));
        m_pane.reset();
        STEP_VERIFY("3w", clickNamed(hostView(), QStringLiteral("mainButton")));
        STEP_TRY("3w", m_host->hasSession(), kWait);
        STEP_VERIFY("3w", connectViewer(grouped(m_host->code()), m_host->password()));
        STEP_VERIFY("3w", approveAndPick(hostView(), m_host, 1, QStringLiteral("zuno-e2e-target")));
        STEP_TRY("3w", pane() && pane()->streaming(), kWait);
        STEP_TRY("3w", m_host->connected(), kWait);

        // The picture is the window: its inner marker where it lies in the window.
        STEP_TRY("3w", closeColour(pictureAt(QRectF(kInner).center(), kTarget.size()), kInnerColour), kWait);
        STEP_TRY("3w", closeColour(pictureAt(QPointF(kTarget.width() - 60, kTarget.height() - 60), kTarget.size()),
                                   kTargetColour),
                 kWait);

        // A click in the picture lands at the same place of the window on the host.
        m_target->clear();
        const QPoint inWindow(500, 300);
        viewerPointer(inWindow, kTarget.size(), Qt::NoButton);
        STEP_TRY("3w", near(x11Pointer(m_x), kTarget.topLeft() + inWindow), kWait);
        viewerPointer(inWindow, kTarget.size(), Qt::LeftButton);
        STEP_TRY("3w", !m_target->ofType(ButtonRelease).isEmpty(), kWait);
        const QList<XEvent> presses = m_target->ofType(ButtonPress);
        STEP_VERIFY("3w", presses.size() == 1);
        STEP_VERIFY("3w", near(QPoint(presses[0].xbutton.x, presses[0].xbutton.y), inWindow));

        m_host->stop();
        m_pane.reset();
    }
};

int main(int argc, char **argv)
{
    return runE2eTest<TestE2eSession>(argc, argv);
}

#include "tst_e2e_session.moc"
