// The team's server as the logbook names it, without a server: libpq connection strings and URIs
// read into their parameters, the password never kept, the location a window shows, and the
// command line's answers when no server is named or none answers.

#include "archive/ServerArchive.h"
#include "logbook/ServerCli.h"
#include "platform/Registry.h"
#include "support/LogbookRun.h"
#include "support/Suite.h"

namespace {

QString Params(const QList<ConninfoParam>& params) {
    QStringList out;
    for (const ConninfoParam& p : params)
        out << p.first + '=' + p.second;
    return out.join('|');
}

} // namespace

class TestServerArchive : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;

private slots:
    void init() { m_env = std::make_unique<TestEnv>(); }

    // Connection strings and URIs as libpq reads them; "" for a text libpq refuses, with the reason.
    void conninfoParameters_data() {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<QString>("params");
        QTest::newRow("empty: all from PG* variables") << ""
                                                       << "";
        QTest::newRow("keywords") << "host=db.example dbname=lmx207 sslmode=verify-full"
                                  << "host=db.example|dbname=lmx207|sslmode=verify-full";
        QTest::newRow("spaces around =") << "  host = db  port= 5433 "
                                         << "host=db|port=5433";
        QTest::newRow("quoted value with spaces") << R"(user='o\'neil' options='-c search_path=x y')"
                                                  << "user=o'neil|options=-c search_path=x y";
        QTest::newRow("service name") << "service=lmx207"
                                      << "service=lmx207";
        QTest::newRow("no =") << "host=db lmx207"
                              << "";
        QTest::newRow("unterminated quote") << "host='db"
                                            << "";
        QTest::newRow("URI, everything")
            << "postgresql://engineer:s%40cret@db.example:5433/lmx207?sslmode=require&connect_timeout=10"
            << "user=engineer|password=s@cret|host=db.example|port=5433|dbname=lmx207|sslmode=require|"
               "connect_timeout=10";
        QTest::newRow("URI, socket folder as host") << "postgres://%2Ftmp%2Fpg/lmx207"
                                                    << "host=/tmp/pg|dbname=lmx207";
        QTest::newRow("URI, host in the query") << "postgresql:///lmx207?host=/var/run/postgresql"
                                                << "dbname=lmx207|host=/var/run/postgresql";
        QTest::newRow("URI, two hosts, one port") << "postgresql://a:5432,b/x"
                                                  << "host=a,b|port=5432,|dbname=x";
        QTest::newRow("URI, IPv6") << "postgresql://[::1]:5433/x"
                                   << "host=::1|port=5433|dbname=x";
        QTest::newRow("URI, bare") << "postgresql://"
                                   << "";
        QTest::newRow("URI, broken escape") << "postgresql://db/x%2"
                                            << "";
        QTest::newRow("URI, parameter without =") << "postgresql://db/x?sslmode"
                                                  << "";
        QTest::newRow("URI, broken escape in the password") << "postgresql://u:hunter2%zz@db/x"
                                                            << "";
        QTest::newRow("a password without its keyword: no =") << "host=db hunter2"
                                                              << "";
    }
    void conninfoParameters() {
        QFETCH(QString, conninfo);
        QFETCH(QString, params);
        QString why;
        const std::optional<QList<ConninfoParam>> parsed = ParseConninfo(conninfo, &why);
        const bool refused = QString(QTest::currentDataTag()).contains(QLatin1String("no =")) ||
                             QString(QTest::currentDataTag()).contains(QLatin1String("unterminated")) ||
                             QString(QTest::currentDataTag()).contains(QLatin1String("broken")) ||
                             QString(QTest::currentDataTag()).contains(QLatin1String("without ="));
        QCOMPARE(!parsed, refused);
        if (refused) {
            // The reason names the part, never its text: it may be a password.
            QVERIFY(!why.isEmpty() && !why.contains(QLatin1String("hunter2")));
            return;
        }
        QCOMPARE(Params(*parsed), params);
        // Written back as a connection string, it reads the same.
        QCOMPARE(Params(*ParseConninfo(ConninfoText(*parsed), &why)), params);
    }

    // The password goes, wherever it was written; everything else stays.
    void passwordNeverKept_data() {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<QString>("kept");
        QTest::newRow("keyword") << "host=db password=hunter2 dbname=x"
                                 << "host='db' dbname='x'";
        QTest::newRow("quoted") << "password='a b' user=u"
                                << "user='u'";
        QTest::newRow("URI user:password") << "postgresql://u:hunter2@db/x"
                                           << "user='u' host='db' dbname='x'";
        QTest::newRow("URI query") << "postgresql://db/x?password=hunter2&sslmode=require"
                                   << "host='db' dbname='x' sslmode='require'";
        QTest::newRow("none") << "service=team"
                              << "service='team'";
    }
    void passwordNeverKept() {
        QFETCH(QString, conninfo);
        QFETCH(QString, kept);
        QCOMPARE(ConninfoWithoutPassword(conninfo), kept);
        QCOMPARE(LocationForDisplay(ServerLocation(conninfo)), "server: " + kept);
        QVERIFY(RememberServer(conninfo));
        QCOMPARE(RememberedServer(), kept);
        QFile store(RegStorePath());
        QVERIFY(store.open(QIODevice::ReadOnly));
        QVERIFY(!store.readAll().contains("hunter2"));
    }

    // A file path stays a file path; "server:" names a server.
    void locations() {
        QVERIFY(!IsServerLocation("/home/u/.local/share/lmx207/logbook.sqlite"));
        QVERIFY(IsServerLocation(ServerLocation("")));
        QCOMPARE(ConninfoOfLocation(ServerLocation("host=db")), QStringLiteral("host=db"));
        QCOMPARE(LocationForDisplay("/data/logbook.sqlite"), QStringLiteral("/data/logbook.sqlite"));
        QCOMPARE(LocationForDisplay(ServerLocation("")), QStringLiteral("server: (from PG* variables)"));
    }

    // The command line's answers before any server is reached: exit status and message.
    void commandLineWithoutAServer_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("sync, none named or remembered")
            << QStringList{"sync"} << 1
            << "lmx207-logbook: no server: give --server CONNINFO (a libpq connection string or URI)\n";
        QTest::newRow("unreadable connection string")
            << QStringList{"sync", "--server", "host='db"} << 1
            << "lmx207-logbook: the server's connection string cannot be read: the value of \"host\" has no "
               "closing quote\n";
        QTest::newRow("server without init")
            << QStringList{"server"} << 1 << "lmx207-logbook: server takes init\n";
        QTest::newRow("unknown option")
            << QStringList{"sync", "--unit", "x"} << 1 << "lmx207-logbook: unknown option --unit\n";
        QTest::newRow("--server without value")
            << QStringList{"sync", "--server"} << 1 << "lmx207-logbook: --server needs a value\n";
        QTest::newRow("no server answers")
            << QStringList{"sync", "--server", "host=/nonexistent/folder dbname=x connect_timeout=2"} << 2
            << "lmx207-logbook: the server cannot be used: connection to server on socket "
               "\"/nonexistent/folder/.s.PGSQL.5432\" failed: No such file or directory";
        // sslmode and the other parameters reach libpq as written.
        QTest::newRow("sslmode passed on")
            << QStringList{"sync", "--server", "host=/nonexistent/folder dbname=x sslmode=bogus"} << 2
            << "lmx207-logbook: the server cannot be used: invalid sslmode value: \"bogus\"";
    }
    void commandLineWithoutAServer() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        const CliRun r = RunCli(args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.startsWith(message.toUtf8()), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        // A server that did not answer as an archive is not remembered.
        QVERIFY(!QFile::exists(RegStorePath()));
    }
};

QTEST_MAIN(TestServerArchive)
#include "tst_logbook_server.moc"
