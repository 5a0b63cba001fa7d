/*
 * Drives the chat panel's backend against a real coordinator built over the shared fakes, with one
 * saved meeting to talk about. Each test gets a fresh fixture, coordinator and backend from init,
 * and the summarizer is built around a gated on-device model, so a test can hold an answer open.
 * The checks read both the backend's own properties and the coordinator's chat model, whose rows
 * arrive asynchronously.
 */
#include "ChatBackend.h"
#include "CoordinatorFakes.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Lists the message roles in order, so a test can compare the shape of the whole conversation,
// e.g. {"user", "assistant"} after one answered question.
QStringList roles(AppViewModel &vm)
{
    QStringList list;
    for (const ChatMessage &message : vm.chatModel()->messages())
        list.append(message.role);
    return list;
}

// The fixture's model, with answers held until the test opens the gate.
class GatedChatModel : public FakeOnDeviceModel {
public:
    // Waits at the gate before delegating, so while chatGate.closed is true the coordinator stays
    // mid-answer.
    QCoro::Task<QString> chat(QList<QMap<QString, QString>> messages) override
    {
        co_await chatGate.pass();
        co_return co_await FakeOnDeviceModel::chat(std::move(messages));
    }
    Gate chatGate;
};

} // namespace

class TestChatBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<CoordinatorFixture> fixture;
    std::unique_ptr<AppViewModel> vm;
    // Not owned: the Summarizer owns the model. The pointer is set inside makeSummarizer and is
    // valid only while vm lives.
    GatedChatModel *model = nullptr;
    std::unique_ptr<ChatBackend> chat;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        fixture = std::make_unique<CoordinatorFixture>();
        Meeting saved;
        saved.title = "Weekly sync";
        saved.transcript = "[00:01] You: Ship on Friday";
        fixture->store.add(saved);
        CoordinatorServices services = fixture->services();
        // The factory both builds the gated model and records where it is, because ownership
        // passes into the Summarizer.
        services.makeSummarizer = [this](AppConfig &config) {
            auto local = std::make_unique<GatedChatModel>();
            model = local.get();
            return std::make_unique<Summarizer>(config, fixture->network, std::move(local));
        };
        vm = std::make_unique<AppViewModel>(services, CoordinatorFixture::timings());
        vm->configure(fixture->config);
        chat = std::make_unique<ChatBackend>();
        chat->setVm(vm.get());
    }

    void cleanup()
    {
        // Reverse order of construction: the backend holds a raw pointer to vm, and vm was built
        // from the fixture's services.
        chat.reset();
        vm.reset();
        fixture.reset();
    }

    void sendRules_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("canSend");
        QTest::addColumn<int>("messages"); // after sending
        QTest::newRow("question") << "What was decided?" << true << 2;
        QTest::newRow("spaces and tabs") << " \t " << false << 0;
        // The backend's rule rejects only spaces and tabs, but the coordinator ignores a message
        // of line breaks, so no rows appear.
        QTest::newRow("line breaks only: the button allows, the coordinator drops") << "\n\n" << true << 0;
    }

    void sendRules()
    {
        QFETCH(QString, input);
        QFETCH(bool, canSend);
        QFETCH(int, messages);
        QVERIFY(!chat->canSend());
        chat->setInput(input);
        QCOMPARE(chat->canSend(), canSend);
        chat->send();
        QCOMPARE(chat->input(), QString());
        // The answer arrives asynchronously, hence the wait: a question yields the user's row plus
        // the assistant's.
        QTRY_COMPARE(vm->chatModel()->rowCount(), messages);
        QCOMPARE(chat->hasMessages(), messages > 0);
    }

    void suggestionIsAskedAtOnce()
    {
        QCOMPARE(chat->suggestions().size(), 3);
        chat->ask("List the action items.");
        QCOMPARE(chat->input(), QString());
        // The user's message is already in the model before the answer; this is checked before any
        // waiting.
        QCOMPARE(vm->chatModel()->messages().first().text, QStringLiteral("List the action items."));
        QTRY_COMPARE(roles(*vm), (QStringList{"user", "assistant"}));
        QCOMPARE(vm->chatModel()->messages().last().text, QStringLiteral("The answer."));
    }

    void whileAnsweringTheButtonWaitsAndClearKeepsTheAnswer()
    {
        // Holds the answer, so the coordinator stays in its chatting state until the gate opens.
        model->chatGate.closed = true;
        QSignalSpy canSendChanges(chat.get(), &ChatBackend::canSendChanged);
        chat->setInput("First?");
        chat->send();
        QTRY_VERIFY(vm->isChatting());
        chat->setInput("Second?");
        QVERIFY(!chat->canSend());
        chat->send(); // dropped by the coordinator
        QCOMPARE(chat->input(), QString());

        // Clearing while an answer is pending empties the list; the answer that arrives later
        // lands alone, as the role list below shows.
        chat->clear();
        QVERIFY(!chat->hasMessages());
        model->chatGate.open();
        QTRY_VERIFY(!vm->isChatting());
        QCOMPARE(roles(*vm), QStringList{"assistant"});
        QVERIFY(chat->hasMessages());
        QVERIFY(canSendChanges.size() >= 2);
    }
};

QTEST_MAIN(TestChatBackend)
#include "tst_chat_backend.moc"
