// The development account service: the account service's requests on 127.0.0.1 over HTTPS,
// with real users, sessions and codes kept in memory, for running the application on a
// machine without the product's service. scripts/run starts it and builds the application
// against it.
//
//   quorvella-dev-account-service DATA_DIR PORT
//
// DATA_DIR keeps the service's certificate and key (made on first run) and the demo
// accounts' passwords (random, made on first run). E-mailed codes are printed instead.
// Two demo accounts: one verified, which the browser sign-in page also signs in, and one
// whose address is not verified yet, whose sign-in asks for an e-mailed code.
#include "FakeAccountService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QTextStream>

namespace {

QString demoPassword(const QDir &data, const QString &fileName)
{
    QFile file(data.filePath(fileName));
    if (file.open(QIODevice::ReadOnly)) {
        const QString stored = QString::fromUtf8(file.readAll()).trimmed();
        if (!stored.isEmpty())
            return stored;
        file.close();
    }
    QString password;
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (int i = 0; i < 16; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(password.toUtf8());
    }
    return password;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    bool portOk = false;
    const quint16 port = args.size() == 3 ? args.at(2).toUShort(&portOk) : 0;
    if (!portOk || port == 0) {
        err << "usage: quorvella-dev-account-service DATA_DIR PORT\n";
        return 2;
    }
    const QDir data(args.at(1));
    if (!QDir().mkpath(data.path())) {
        err << "cannot make " << data.path() << "\n";
        return 1;
    }
    QFile::setPermissions(data.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString keyPath = data.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = data.filePath(QStringLiteral("certificate.pem"));
    // A certificate of an earlier version was an authority, which the application would
    // trust for every host: it is replaced by a server certificate.
    const QList<QSslCertificate> existing = QSslCertificate::fromPath(certificatePath);
    const bool needsCertificate = existing.isEmpty() || FakeHttpServer::isAuthority(existing.first());
    if (needsCertificate && !FakeHttpServer::writeCertificate(keyPath, certificatePath, 3650)) {
        err << "openssl could not make the service's certificate\n";
        return 1;
    }
    QFile::setPermissions(keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::optional<FakeHttpServer::TlsIdentity> identity = FakeHttpServer::readCertificate(keyPath, certificatePath);
    if (!identity) {
        err << "cannot read " << certificatePath << " and its key; delete both to make new ones\n";
        return 1;
    }

    FakeAccountService service(*identity, port);
    if (!service.server.isListening()) {
        err << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Requests to this service are small; anything larger is refused unread.
    service.server.maxBodyBytes = 64 * 1024;
    // A long run keeps no record of its requests: nothing here reads them.
    service.server.keptRequests = 0;
    const QString email = QStringLiteral("demo@quorvella.test");
    const QString unverified = QStringLiteral("unverified@quorvella.test");
    service.accounts.insert(email, {QStringLiteral("demo-user"), demoPassword(data, QStringLiteral("demo-password")),
                                    QStringLiteral("Demo User"), true});
    service.accounts.insert(unverified, {QStringLiteral("unverified-user"),
                                         demoPassword(data, QStringLiteral("unverified-password")),
                                         QStringLiteral("Unverified User"), false});
    service.browserAccount = email;
    service.onCodeSent = [&out](const QString &address, const QString &code) {
        out << "[dev account service] code for " << address << ": " << code << Qt::endl;
    };
    out << "[dev account service] " << service.base().toString() << "  sign in as " << email << " / "
        << service.accounts.value(email).password << Qt::endl;
    out << "[dev account service] not verified yet (asks for an e-mailed code): " << unverified << " / "
        << service.accounts.value(unverified).password << Qt::endl;
    return app.exec();
}
