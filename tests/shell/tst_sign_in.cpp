/*
 * Checks the start-up gate and the sign-in view model against a fake account gateway. The gateway
 * records each call and leaves the operation open until the test ends it with finish, fail, cancel
 * or refuseCode. init resets the gateway's flags, call log and pending address and the fake
 * opener, then builds an environment that holds only those two. The gate tests set the restoring
 * and signed-in flags and read which screen the gate picks, both at setApp and as the flags
 * change. The login tests type into fields, trigger actions, then check the recorded call
 * arguments, the busy flag, the error text and which actions are enabled.
 */
#include "FakeAccountGateway.h"
#include "FakeDesktop.h"
#include "LoginViewModel.h"
#include "StartupGate.h"
#include "UpdateChecker.h"

#include <QSignalSpy>
#include <QTest>

// The start-up gate's decision and the sign-in screen's enabling and actions, over an account
// service whose operations the test completes by hand.
class SignInTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void gateDecidesInOrder_data();
    void gateDecidesInOrder();
    void gateFollowsTheService();
    void enabling_data();
    void enabling();
    void submitSendsFieldsAsTypedAndShowsFailure();
    void cancelledActionShowsNothing();
    void verifyAndResendUseThePendingAddress();
    void backClearsPendingAddressAndError();
    void codePrompt();
    void registrationLink();

private:
    FakeAccountGateway account;
    FakeUrlOpener opener;
    std::unique_ptr<AppEnvironment> app;
};

void SignInTest::init()
{
    // The gateway is a member reused across test functions, so each field it keeps between calls
    // is reset here.
    account.calls.clear();
    account.restoring = false;
    account.signedIn = false;
    account.pending.clear();
    opener.opened.clear();
    AppEnvironment::Objects objects;
    objects.account = &account;
    objects.urlOpener = &opener;
    // Only the account gateway and the opener are supplied, and those are all the gate and login
    // models in these tests reach.
    app = std::make_unique<AppEnvironment>(objects);
}

void SignInTest::gateDecidesInOrder_data()
{
    QTest::addColumn<bool>("restoring");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("screen");
    // Restoring takes precedence: Splash while restoring whatever the signed-in flag says, then
    // Home if signed in, and SignIn otherwise.
    QTest::newRow("restoring with a cached user") << true << true << int(StartupGate::Splash);
    QTest::newRow("restoring, nobody") << true << false << int(StartupGate::Splash);
    QTest::newRow("signed in") << false << true << int(StartupGate::Home);
    QTest::newRow("nobody") << false << false << int(StartupGate::SignIn);
}

void SignInTest::gateDecidesInOrder()
{
    QFETCH(bool, restoring);
    QFETCH(bool, signedIn);
    QFETCH(int, screen);
    account.restoring = restoring;
    account.signedIn = signedIn;
    StartupGate gate;
    gate.setApp(app.get());
    QCOMPARE(int(gate.screen()), screen);
}

void SignInTest::gateFollowsTheService()
{
    account.restoring = true;
    StartupGate gate;
    gate.setApp(app.get());
    // restore forwards exactly one "restore" call to the gateway.
    gate.restore();
    QCOMPARE(account.calls.size(), 1);
    QCOMPARE(account.calls.first().operation, QStringLiteral("restore"));

    QSignalSpy changes(&gate, &StartupGate::screenChanged);
    account.setSignedIn(true);
    QCOMPARE(gate.screen(), StartupGate::Splash); // the cached user waits for the restore
    account.setRestoring(false);
    account.finish();
    QCOMPARE(gate.screen(), StartupGate::Home);
    account.setSignedIn(false); // signed out elsewhere
    QCOMPARE(gate.screen(), StartupGate::SignIn);
    QCOMPARE(changes.size(), 3);
}

void SignInTest::enabling_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("canSubmit");
    QTest::addColumn<bool>("canVerify");
    QTest::addColumn<bool>("canUseBrowser");
    QTest::newRow("empty") << "" << "" << "" << false << false << false << true;
    QTest::newRow("no password") << "a@b.c" << "" << "" << false << false << false << true;
    // The password is not trimmed, so three spaces count as typed and enable submit.
    QTest::newRow("blank password counts") << "a@b.c" << "   " << "" << false << true << false << true;
    QTest::newRow("three-character code") << "" << "" << "123" << false << false << false << true;
    // Verify needs at least four characters, and "123" falls one short.
    QTest::newRow("four-character code") << "" << "" << "1234" << false << false << true << true;
    // The length check counts the surrounding spaces, so " 12 " has four characters.
    QTest::newRow("blanks count as typed") << "" << "" << " 12 " << false << false << true << true;
    // A busy run disables submit, verify and browser sign-in, even with every field filled.
    QTest::newRow("busy disables network sign-in") << "a@b.c" << "pw" << "123456" << true << false << false << false;
}

void SignInTest::enabling()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, code);
    QFETCH(bool, busy);
    LoginViewModel login;
    login.setApp(app.get());
    login.setEmail(email);
    login.setPassword(password);
    login.setCode(code);
    if (busy)
        login.resend(); // stays enabled while busy; its call stays open
    QCOMPARE(login.busy(), busy);
    QTEST(login.canSubmit(), "canSubmit");
    QTEST(login.canVerify(), "canVerify");
    QTEST(login.canUseBrowser(), "canUseBrowser");
    // Every open call is closed so that none carries into the next data row.
    while (account.waiting())
        account.finish();
}

void SignInTest::submitSendsFieldsAsTypedAndShowsFailure()
{
    LoginViewModel login;
    login.setApp(app.get());
    login.setEmail(QStringLiteral(" me@example.com "));
    login.setPassword(QStringLiteral("wrong"));
    login.submit();
    QVERIFY(login.busy());
    QVERIFY(!login.canSubmit());
    // The email reaches the gateway with its surrounding spaces.
    QCOMPARE(account.calls.last().arguments, QStringList({" me@example.com ", "wrong"}));

    account.fail(QStringLiteral("Invalid email or password."));
    // QTRY_VERIFY polls, so the result of fail may reach the model after a delay.
    QTRY_VERIFY(!login.busy());
    QCOMPARE(login.error(), QStringLiteral("Invalid email or password."));
    QCOMPARE(login.email(), QStringLiteral(" me@example.com ")); // fields survive a failure
    QCOMPARE(login.password(), QStringLiteral("wrong"));

    login.submit(); // the next action clears the failure at once
    QVERIFY(login.error().isEmpty());
    account.finish();
    QTRY_VERIFY(!login.busy());
    QVERIFY(login.error().isEmpty());

    login.setPassword(QString());
    // Only the two earlier submits were recorded; an empty password blocks the call.
    login.submit(); // Return with an empty field does nothing
    QCOMPARE(account.calls.size(), 2);
}

void SignInTest::cancelledActionShowsNothing()
{
    LoginViewModel login;
    login.setApp(app.get());
    login.signInWithBrowser();
    QVERIFY(login.busy());
    QCOMPARE(account.calls.last().operation, QStringLiteral("signInWithGoogle"));
    // Cancelling ends the busy state without setting any error.
    account.cancel();
    QTRY_VERIFY(!login.busy());
    QVERIFY(login.error().isEmpty());
}

void SignInTest::verifyAndResendUseThePendingAddress()
{
    LoginViewModel login;
    login.setApp(app.get());
    QSignalSpy cardChanges(&login, &LoginViewModel::pendingEmailChanged);
    login.setEmail(QStringLiteral("typed@example.com"));
    QVERIFY(!login.showsCodeCard());
    // The code card follows the gateway's pending address and not the typed email, and it emits
    // pendingEmailChanged once.
    account.setPendingEmail(QStringLiteral("pending@example.com"));
    QVERIFY(login.showsCodeCard());
    QCOMPARE(cardChanges.size(), 1);

    // Spaces and tabs around the code are dropped before sending, so " \t123456\t " goes out as
    // "123456" to the pending address.
    login.setCode(QStringLiteral(" \t123456\t "));
    login.verify();
    QCOMPARE(account.calls.last().arguments, QStringList({"pending@example.com", "123456"}));
    login.resend(); // enabled while busy: two runs overlap, the first to end clears busy
    QCOMPARE(account.calls.last().arguments, QStringList({"pending@example.com"}));
    // The failure ends the verify call; busy clears even though the resend call is still open.
    account.fail(QStringLiteral("That code is not right."));
    QTRY_VERIFY(!login.busy());
    QCOMPARE(login.error(), QStringLiteral("That code is not right."));
    // Closes the resend call that is still open.
    account.finish();
    // A code the service refuses is told in the card's own words, not the service's.
    login.verify();
    // A refused code shows the card's own prompt, which names the pending address.
    account.refuseCode();
    QTRY_VERIFY(!login.busy());
    QCOMPARE(login.error(), QStringLiteral("Enter the 6-digit code we sent to pending@example.com."));

    account.setPendingEmail(QString());
    login.setCode(QStringLiteral("12\n34 "));
    // The trailing space is trimmed from "12\n34 ", leaving "12\n34".
    login.verify(); // without a pending address the typed one is used; line breaks stay
    QCOMPARE(account.calls.last().arguments, QStringList({"typed@example.com", "12\n34"}));
    account.finish();
}

void SignInTest::backClearsPendingAddressAndError()
{
    LoginViewModel login;
    login.setApp(app.get());
    account.setPendingEmail(QStringLiteral("p@example.com"));
    login.setCode(QStringLiteral("1234"));
    login.verify();
    account.fail(QStringLiteral("Wrong code"));
    // back clears the pending address and the error, but the typed code stays.
    login.back();
    QVERIFY(!login.showsCodeCard());
    QVERIFY(login.error().isEmpty());
    QCOMPARE(login.code(), QStringLiteral("1234"));
}

void SignInTest::codePrompt()
{
    LoginViewModel login;
    login.setApp(app.get());
    // Without a pending address the prompt says "your inbox".
    QCOMPARE(login.codePrompt(), QStringLiteral("Enter the 6-digit code we sent to your inbox."));
    account.setPendingEmail(QStringLiteral("a@b.c"));
    QCOMPARE(login.codePrompt(), QStringLiteral("Enter the 6-digit code we sent to a@b.c."));
}

void SignInTest::registrationLink()
{
    LoginViewModel login;
    login.setApp(app.get());
    // The product site, whatever account service the build signs in with.
    const QUrl site = UpdateChecker::configuredSite();
    QCOMPARE(login.registrationLinkText(), QStringLiteral("No account? Create one on ") + site.host());
    login.openRegistration();
    QCOMPARE(opener.opened, QList<QUrl>{QUrl(site.toString() + QStringLiteral("/auth/register"))});
}

QTEST_MAIN(SignInTest)
#include "tst_sign_in.moc"
