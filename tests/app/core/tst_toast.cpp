/*
 * Drives the toast model and its confirmation queue through a TestApp context. Each show() appends
 * a row that exposes message, label, id, leaving and placement roles, and also raises a request on
 * the system toast service. A row leaves when its own display timer ends or when dismiss() is
 * called: the row is first marked leaving and is removed after the exit animation. Placement comes
 * from a preferences key, and setPlacement writes it back. confirm() announces each question
 * through confirmRequested with an id, and answerConfirm with 1, 0 or -1 reaches the stored
 * callback as true, false or no answer.
 */
#include "../support/TestSupport.h"

#include "Core/Services/SystemToastService.h"
#include "Shared/Widgets/ZunoToast.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

class TestToast : public QObject {
    Q_OBJECT
private slots:
    // Toasts stack without merging; each leaves 3 s after its own creation plus the exit animation.
    void toastsStackAndExpire()
    {
        TestApp app;
        ZunoToast &toast = app.context->toast();
        // Every in-app toast is also forwarded to the system toast service, so three shows must
        // produce three signals here.
        QSignalSpy system(&app.context->systemToasts(), &SystemToastService::requested);
        toast.show(QStringLiteral("bir"), ToastType::Success);
        toast.show(QStringLiteral("iki"), ToastType::Error);
        toast.show(QStringLiteral("uc"), ToastType::Info);
        QCOMPARE(toast.rowCount(), 3);
        QCOMPARE(toast.data(toast.index(2), ZunoToast::MessageRole).toString(), QStringLiteral("uc")); // newest on top
        // Row 1 is the Error toast; LabelRole is derived from the type, not from the message text.
        QCOMPARE(toast.data(toast.index(1), ZunoToast::LabelRole).toString(), QStringLiteral("Hata"));
        QCOMPARE(system.size(), 3);
        // Argument 1 of the second request is its title, which is built from the same label that
        // the model row shows for Error.
        QCOMPARE(system.at(1).at(1).toString(), QStringLiteral("Zuno - Hata"));
        // The timeout is one display period plus the exit animation plus 1500 ms of slack. The
        // three toasts are created back to back and each timer runs from its own creation, so all
        // three are gone within that window.
        QTRY_COMPARE_WITH_TIMEOUT(toast.rowCount(), 0, ZunoToast::kDisplayMs + ZunoToast::kAnimationMs + 1500);
    }

    // A closed toast stays in the model, marked leaving, until its animation ends. Its display
    // timer must not later remove some other toast.
    void closeButtonEndsEarlyAndTimerThenDoesNothing()
    {
        TestApp app;
        ZunoToast &toast = app.context->toast();
        toast.show(QStringLiteral("x"), ToastType::Warning);
        // IdRole is the handle that dismiss() expects.
        const int id = toast.data(toast.index(0), ZunoToast::IdRole).toInt();
        toast.dismiss(id);
        // Dismissing only starts the exit; the row is still present, with LeavingRole true.
        QVERIFY(toast.data(toast.index(0), ZunoToast::LeavingRole).toBool());
        toast.dismiss(id); // second dismissal ignored
        QTRY_COMPARE(toast.rowCount(), 0);
        toast.show(QStringLiteral("y"), ToastType::Info);
        QTest::qWait(ZunoToast::kDisplayMs - 500); // the first toast's timer fires meanwhile
        // Exactly one row means the stale timer did not remove the new toast, which is only
        // kDisplayMs - 500 ms old.
        QCOMPARE(toast.rowCount(), 1);
    }

    // Matching of the stored name is case-sensitive: "bottomright" is treated like a missing key
    // and falls back to TopRight.
    void placement_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("bottomRight") << QStringLiteral("bottomRight") << int(ToastPlacement::BottomRight);
        QTest::newRow("lower case") << QStringLiteral("bottomright") << int(ToastPlacement::TopRight);
        QTest::newRow("absent") << QString() << int(ToastPlacement::TopRight);
    }
    void placement()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        TestApp app;
        // A null string means the key is never written, so the default placement is tested.
        if (!stored.isNull())
            app.context->preferences().setString(ZunoToast::kPlacementKey, stored);
        // The toast is fetched only after the preference is written, so getPlacement reflects
        // whatever was stored.
        ZunoToast &toast = app.context->toast();
        QCOMPARE(int(toast.getPlacement()), expected);
        // setPlacement affects rows created after the call, and it also stores the camel-case name
        // under the same key.
        toast.setPlacement(ToastPlacement::BottomRight);
        toast.show(QStringLiteral("m"), ToastType::Info);
        QCOMPARE(toast.data(toast.index(0), ZunoToast::PlacementRole).toInt(), int(ToastPlacement::BottomRight));
        QCOMPARE(app.context->preferences().getString(ZunoToast::kPlacementKey).value_or(QString()),
                 QStringLiteral("bottomRight"));
    }

    void confirmAnswers()
    {
        TestApp app;
        ZunoToast &toast = app.context->toast();
        QSignalSpy requested(&toast, &ZunoToast::confirmRequested);
        // Answers are collected in the order the callbacks fire, so they can be compared against
        // the answer order below.
        QList<std::optional<bool>> answers;
        for (int i = 0; i < 3; ++i)
            toast.confirm(QStringLiteral("Kayit Onayi"), QStringLiteral("?"), QStringLiteral("i"), QStringLiteral("Evet"),
                          false, [&](std::optional<bool> a) { answers.append(a); });
        QCOMPARE(requested.size(), 3);
        // No cancel label was passed to confirm, so argument 5 of the signal carries the default
        // label.
        QCOMPARE(requested.at(0).at(5).toString(), QStringLiteral("Vazgec")); // default cancel label
        // Argument 0 of each request is the confirmation id. Answers 1, 0 and -1 become true,
        // false and nullopt, as the expected list shows.
        toast.answerConfirm(requested.at(0).at(0).toInt(), 1);
        toast.answerConfirm(requested.at(1).at(0).toInt(), 0);
        toast.answerConfirm(requested.at(2).at(0).toInt(), -1);
        toast.answerConfirm(requested.at(2).at(0).toInt(), 1); // answered already
        QCOMPARE(answers, (QList<std::optional<bool>>{true, false, std::nullopt}));
        // Every answered confirmation is removed from the queue. The repeated answer for the third
        // id adds nothing to the answers list.
        QCOMPARE(toast.pendingConfirmations(), 0);
    }
};

QTEST_GUILESS_MAIN(TestToast)
#include "tst_toast.moc"
