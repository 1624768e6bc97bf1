// In-process checks of the pieces that need no server: URLs, scripts, the empty-field list, the schema
// runner, the demo data, request lines, secrets and accounts.

#include "Accounts.h"
#include "Catalog.h"
#include "ClientSession.h"
#include "Database.h"
#include "DatabaseUrl.h"
#include "Migrations.h"
#include "RequestLine.h"
#include "RpcError.h"
#include "Secrets.h"
#include "SessionPool.h"
#include "TipOperChanges.h"
#include "wire/Rpc.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <semaphore>

using namespace appserver;

TEST(DatabaseUrl, ParsesBothDialectsAndHidesPasswords) {
    const auto lite = parseDatabaseUrl("sqlite:var/tipoper.db");
    EXPECT_EQ(lite.dialect, Dialect::Sqlite);
    EXPECT_EQ(lite.path, "var/tipoper.db");
    EXPECT_EQ(parseDatabaseUrl("sqlite:///tmp/a b.db").path, "/tmp/a b.db");

    const auto pg =
        parseDatabaseUrl("postgresql://erp:s3cr%27t@db.local:5433/erp%20prod?schema=fiscal&sslmode=require");
    EXPECT_EQ(pg.dialect, Dialect::Postgresql);
    EXPECT_EQ(pg.schema, "fiscal");
    EXPECT_EQ(pg.display, "postgresql://erp:***@db.local:5433/erp prod?schema=fiscal");
    for (const char* part : {"host='db.local'", "port='5433'", "dbname='erp prod'", "user='erp'",
                             "password='s3cr\\'t'", "sslmode='require'", "options='-csearch_path=fiscal'"})
        EXPECT_NE(pg.connectString.find(part), std::string::npos) << part << " em " << pg.connectString;
    EXPECT_EQ(parseDatabaseUrl("postgres://u@[::1]:5432/erp").connectString.find("host='::1'"), 0u);

    for (const char* bad :
         {"", "erp.db", "sqlite:", "sqlite::memory:", "postgresql://u@h/", "postgresql://u@h:x/db",
          "postgresql://u@h/db?schema=a;drop", "postgresql://u@h/db?Bad=1", "postgresql://h/db?%zz=1"})
        EXPECT_THROW(parseDatabaseUrl(bad), UrlError) << bad;
}

TEST(SqlScript, SplitsAtSemicolonsOutsideQuotesAndComments) {
    const auto parts = splitScript("-- a; comment\nCREATE TABLE A (X VARCHAR(1));\n"
                                   "INSERT INTO A VALUES ('x;y'), ('it''s; fine');  /* ; */ ;\n\n"
                                   "UPDATE A SET X = 'z' -- trailing; text\n");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "CREATE TABLE A (X VARCHAR(1))");
    EXPECT_EQ(parts[1], "INSERT INTO A VALUES ('x;y'), ('it''s; fine')");
    EXPECT_EQ(parts[2].substr(0, 20), "UPDATE A SET X = 'z'");
    EXPECT_TRUE(splitScript("  -- nada\n ; ;").empty());
}

TEST(EmptyFieldList, AcceptsRecordNamesEachEndedByABar) {
    EXPECT_TRUE(parseEmptyFieldList("").none());
    const auto set = parseEmptyFieldList("CDEXTIPOOPER|CDPRECOBASE|IDSUGQTDTOTDEV|");
    EXPECT_EQ(set.count(), 3u);
    EXPECT_TRUE(set.test(18) && set.test(26) && set.test(81));
    EXPECT_EQ(parseEmptyFieldList("IDUTCUSORIGEST|IDUTCUSORIGEST|").count(), 1u);
    for (const char* bad : {"CDEXTIPOOPER", "|", "CDEXTIPOOPER||", "cdextipooper|", "CDEXTIPOOPER|X|"}) {
        try {
            parseEmptyFieldList(bad);
            ADD_FAILURE() << "aceitou " << bad;
        } catch (const RpcError& e) {
            EXPECT_EQ(e.code(), wire::rpc::kInvalidParams) << bad;
        }
    }
}

namespace {

bool validCpf(const std::string& d) {
    if (d.size() != 11) return false;
    for (int check = 9; check <= 10; ++check) {
        int sum = 0;
        for (int i = 0; i < check; ++i)
            sum += (d[static_cast<std::size_t>(i)] - '0') * (check + 1 - i);
        if ((sum * 10 % 11) % 10 != d[static_cast<std::size_t>(check)] - '0') return false;
    }
    return true;
}

bool validCnpj(const std::string& d) {
    if (d.size() != 14) return false;
    const int weights[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    for (int check = 12; check <= 13; ++check) {
        int sum = 0;
        for (int i = 0; i < check; ++i)
            sum += (d[static_cast<std::size_t>(i)] - '0') * weights[i + 13 - check];
        const int r = sum % 11;
        if ((r < 2 ? 0 : 11 - r) != d[static_cast<std::size_t>(check)] - '0') return false;
    }
    return true;
}

struct TempSqlite {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("tipoper-unit-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    DatabaseUrl url = parseDatabaseUrl("sqlite:" + (dir / "erp.db").string());
    ~TempSqlite() { std::filesystem::remove_all(dir); }
};

} // namespace

TEST(Schema, MigratesOnceAndRefusesANewerDatabase) {
    TempSqlite tmp;
    Database db(tmp.url);
    const auto first = migrate(db, "");
    EXPECT_EQ(first.before, 0);
    EXPECT_EQ(first.after, migrations(Dialect::Sqlite).back().version);
    {
        auto mode = db.prepareReader("PRAGMA journal_mode");
        ReaderScope rows(*mode, {});
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.text(0), "wal");
    }
    const auto second = migrate(db, "");
    EXPECT_EQ(second.before, first.after);
    EXPECT_EQ(second.after, first.after);
    db.exec("INSERT INTO SCHEMA_VERSION (VERSION, DSMIGRACAO, DTAPLICACAO) VALUES (999, 'futura', '-')");
    EXPECT_THROW(migrate(db, ""), SchemaError);
    // Both dialects know the same versions.
    ASSERT_EQ(migrations(Dialect::Sqlite).size(), migrations(Dialect::Postgresql).size());
    for (std::size_t i = 0; i < migrations(Dialect::Sqlite).size(); ++i)
        EXPECT_EQ(migrations(Dialect::Sqlite)[i].version, migrations(Dialect::Postgresql)[i].version);
}

TEST(Schema, DemoSuppliersCarryValidCpfAndCnpj) {
    TempSqlite tmp;
    Database db(tmp.url);
    migrate(db, "");
    ASSERT_TRUE(loadDemo(db));
    EXPECT_FALSE(loadDemo(db)); // only into an empty database
    auto reader = db.prepareReader("SELECT NRINSJURFORN, IDTPIJURFORN FROM FORNECEDOR");
    ReaderScope rows(*reader, {});
    int persons = 0, companies = 0;
    while (rows.next()) {
        const std::string number(rows.text(0)), kind(rows.text(1));
        if (kind == "F") {
            EXPECT_TRUE(validCpf(number)) << number;
            ++persons;
        } else {
            EXPECT_EQ(kind, "J");
            EXPECT_TRUE(validCnpj(number)) << number;
            ++companies;
        }
    }
    EXPECT_GE(persons, 2);
    EXPECT_GE(companies, 2);
    // The validators themselves reject a wrong digit.
    EXPECT_FALSE(validCpf("12345678900"));
    EXPECT_FALSE(validCnpj("11222333000180"));
}

// --- request lines -------------------------------------------------------------------------------------

namespace {

std::string envelope(const std::string& id, const std::string& params) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"GetVdCusto","params":)" + params + "}";
}

} // namespace

TEST(RequestLine, ReadsTheEnvelopeAndRefusesWhatCannotBeEchoedOrBuilt) {
    struct Case {
        std::string line;
        int code;         // 0: a request
        bool object;      // a refusal of a well-formed object (answerable before connect)
        nlohmann::json id; // the request's id, or the refusal's
    };
    const std::vector<Case> cases = {
        {envelope("1", R"(["01"])"), 0, true, 1},
        {envelope("\"a\"", "[]"), 0, true, "a"},
        {envelope("null", "[]"), 0, true, nullptr},
        {envelope("9223372036854775807", "[]"), 0, true, 9223372036854775807LL},
        {envelope("-9223372036854775808", "[]"), 0, true, std::numeric_limits<long long>::min()},
        {envelope("9223372036854775808", "[]"), wire::rpc::kInvalidRequest, true, nullptr},
        {envelope("1.0", "[]"), wire::rpc::kInvalidRequest, true, nullptr},
        {envelope("[1]", "[]"), wire::rpc::kInvalidRequest, true, nullptr},
        {envelope("1e999999", "[]"), wire::rpc::kParseError, false, nullptr},
        {envelope("1", "[1e999999]"), wire::rpc::kParseError, false, nullptr},
        {envelope("1", "[]") + std::string(1, '\0'), wire::rpc::kParseError, false, nullptr},
        {envelope("1", "[]") + " {}", wire::rpc::kParseError, false, nullptr},
        {envelope("1", std::string(64, '[') + std::string(64, ']')), wire::rpc::kInvalidRequest, false, nullptr},
        {envelope("1", std::string(63, '[') + std::string(63, ']')), 0, true, 1},
        {R"({"jsonrpc":"2.0","id":1})", wire::rpc::kInvalidRequest, true, 1},
        {R"({"jsonrpc":"1.0","id":1,"method":"x"})", wire::rpc::kInvalidRequest, true, 1},
        {R"({"id":1,"method":"x"})", wire::rpc::kInvalidRequest, true, 1},
        {R"({"jsonrpc":"2.0","method":"x"})", wire::rpc::kInvalidRequest, true, nullptr},
        {"[]", wire::rpc::kInvalidRequest, false, nullptr},
        {"POST / HTTP/1.1", wire::rpc::kParseError, false, nullptr},
        {"", wire::rpc::kParseError, false, nullptr},
        {"\"\xff\"", wire::rpc::kParseError, false, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line.substr(0, 80));
        const auto result = readRequest(k.line);
        if (k.code == 0) {
            const auto* request = std::get_if<Request>(&result);
            ASSERT_NE(request, nullptr) << std::get<LineRefusal>(result).message;
            EXPECT_EQ(request->method, "GetVdCusto");
            EXPECT_EQ(request->id, k.id);
            EXPECT_EQ(request->id.dump(), k.id.dump()) << "the id is echoed as it came";
            continue;
        }
        const auto* refusal = std::get_if<LineRefusal>(&result);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->code, k.code) << refusal->message;
        EXPECT_EQ(refusal->object, k.object);
        EXPECT_EQ(refusal->id, k.id);
        EXPECT_EQ(refusal->message.find("exception"), std::string::npos) << refusal->message;
    }
}

TEST(RequestLine, TreeEstimateAdmitsRealPacketsAndRefusesCheapToSendExpensiveToBuild) {
    // The screen's largest request: a packet of a hundred whole records, each modified.
    nlohmann::json row = nlohmann::json::object();
    for (const auto& field : tipOperFields())
        row[std::string(field.name)] = std::string(static_cast<std::size_t>(std::min(field.size, 3)), 'S');
    nlohmann::json changes = nlohmann::json::array();
    for (int i = 0; i < 100; ++i)
        changes.push_back({{"op", "modify"}, {"old", row}, {"new", row}});
    const std::string packet =
        nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "SetTipOper"}, {"params", {{{"changes", changes}}, ""}}}
            .dump();
    EXPECT_TRUE(std::holds_alternative<Request>(readRequest(packet)));
    const auto real = scanLine(packet);
    EXPECT_GT(real.treeCost, 4 * packet.size()) << "small values cost several times their text";
    EXPECT_LE(real.treeCost, treeCostLimit(packet.size()));

    // Shapes that cost many times their size, each 1.2 MB: refused by the estimate, never built.
    for (const char* item : {"[]", "{}", "1", "\"\"", "{\"a\":0}"}) {
        std::string line = R"({"jsonrpc":"2.0","id":1,"method":"x","params":[)";
        const std::string unit = std::string(item) + ",";
        while (line.size() < 1'200'000)
            line += unit;
        line += std::string(item) + "]}";
        const auto scan = scanLine(line);
        EXPECT_GT(scan.treeCost, treeCostLimit(line.size())) << item;
        const auto result = readRequest(line);
        ASSERT_TRUE(std::holds_alternative<LineRefusal>(result)) << item;
        EXPECT_EQ(std::get<LineRefusal>(result).code, wire::rpc::kRequestTooLarge) << item;
    }
    // Long texts cost little more than their size, whatever the length of the line.
    std::string texts = "[";
    for (int i = 0; i < 20'000; ++i)
        texts += (i ? ",\"" : "\"") + std::string(200, 'x') + "\"";
    texts += "]";
    EXPECT_LT(scanLine(texts).treeCost, 2 * texts.size());
    EXPECT_EQ(treeCostLimit(16u << 20), 64u << 20);
}

// --- secrets and accounts -------------------------------------------------------------------------------

TEST(Secrets, PasswordsVerifyAndSecretsAreUniqueAndHashedToHex) {
    secrets::initialize();
    const std::string hash = secrets::hashPassword("correta horse");
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("correta"), std::string::npos);
    EXPECT_TRUE(secrets::verifyPassword(hash, "correta horse"));
    EXPECT_FALSE(secrets::verifyPassword(hash, "correta horsE"));
    EXPECT_FALSE(secrets::verifyPassword("não é um resumo", "correta horse"));
    const std::string a = secrets::newSecret(), b = secrets::newSecret();
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, b);
    EXPECT_EQ(secrets::secretHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(secrets::sameHash(secrets::secretHash(a), secrets::secretHash(a)));
    EXPECT_FALSE(secrets::sameHash(secrets::secretHash(a), secrets::secretHash(b)));
    EXPECT_FALSE(secrets::sameHash("abc", "abcd"));
}

TEST(Accounts, TicketsExpireByIdleTimeAndEndWithTheirUser) {
    TempSqlite tmp;
    Database db(tmp.url);
    migrate(db, "");
    secrets::initialize();
    Accounts accounts(db);
    ASSERT_TRUE(accounts.addUser("ana", Role::Manutencao, secrets::hashPassword("senha-da-ana")));
    EXPECT_FALSE(accounts.addUser("ana", Role::Consulta, std::nullopt));
    const std::int64_t t0 = 1'000'000;
    const std::string ticket = accounts.newTicket("ana", t0, t0 - 600);
    const std::string hash = secrets::secretHash(ticket);
    const Identity ana{"ana", Role::Manutencao};

    // Idle for 600 s: used at t0 + 500 it lives on until t0 + 1100.
    EXPECT_EQ(accounts.ticketOwner(hash, t0 + 500, t0 + 500 - 600), ana);
    EXPECT_EQ(accounts.ticketOwner(hash, t0 + 1050, t0 + 1050 - 600), ana);
    // A late refresh with an older time does not move it back.
    EXPECT_EQ(accounts.ticketOwner(hash, t0 + 100, t0 + 100 - 600), ana);
    EXPECT_EQ(accounts.ticketOwner(hash, t0 + 1700, t0 + 1700 - 600), std::nullopt);
    EXPECT_EQ(accounts.ticketOwner(secrets::secretHash("outro"), t0, t0 - 600), std::nullopt);

    // A new login sweeps the expired tickets.
    const std::string second = accounts.newTicket("ana", t0 + 5000, t0 + 5000 - 600);
    EXPECT_FALSE(accounts.dropTicket(hash)) << "already swept";
    const std::string token = *accounts.newToken("ana");
    ASSERT_TRUE(accounts.setRole("ana", Role::Consulta));
    EXPECT_EQ(accounts.tokenOwner(secrets::secretHash(token)), (Identity{"ana", Role::Consulta}));
    ASSERT_TRUE(accounts.setActive("ana", false));
    EXPECT_EQ(accounts.tokenOwner(secrets::secretHash(token)), std::nullopt);
    EXPECT_EQ(accounts.ticketOwner(secrets::secretHash(second), t0 + 5001, t0 + 5001 - 600), std::nullopt);
    ASSERT_TRUE(accounts.setActive("ana", true));
    EXPECT_EQ(accounts.tokenOwner(secrets::secretHash(token)), std::nullopt) << "disabling ended the token for good";
    EXPECT_FALSE(accounts.setRole("ninguem", Role::Admin));
    EXPECT_EQ(accounts.newToken("ninguem"), std::nullopt);
    EXPECT_EQ(accounts.revokeTokens("ninguem"), std::nullopt);
}

TEST(Accounts, UserNamesAndRoles) {
    for (const char* good : {"ana", "a", "joao.silva", "j_s-2", "ana@empresa.com.br", "0ana"})
        EXPECT_TRUE(validUserName(good)) << good;
    for (const char* bad : {"", "Ana", ".ana", "-ana", "ana silva", "ana\n", "anã", "ana;drop"})
        EXPECT_FALSE(validUserName(bad)) << bad;
    EXPECT_FALSE(validUserName(std::string(65, 'a')));
    for (Role role : {Role::Consulta, Role::Manutencao, Role::Admin})
        EXPECT_EQ(roleFromName(roleName(role)), role);
    EXPECT_EQ(roleFromName("Admin"), std::nullopt);
    EXPECT_FALSE(canWrite(Role::Consulta));
    EXPECT_TRUE(canWrite(Role::Manutencao) && canWrite(Role::Admin));
}

// A database that cannot be reached: the client is told that the database failed, with a reference, and
// never where the database is or who logs into it.
TEST(ClientSession, DatabaseFailuresNeverShowTheDatabaseAddressOrCredentials) {
    secrets::initialize();
    ServerContext context;
    context.database = parseDatabaseUrl("postgresql://erp_dono:s3gredo@127.0.0.1:1/erp_base?connect_timeout=2");
    SessionPool pool(context.database, 2, std::chrono::seconds(1));
    std::counting_semaphore<> slots(1), logins(1);
    context.pool = &pool;
    context.passwordSlots = &slots;
    context.loginSlots = &logins;
    ClientSession session(context, "127.0.0.1:5555");
    const std::vector<std::string> lines = {
        R"({"jsonrpc":"2.0","id":1,"method":"connect","params":{"server":"Ger06600.rdmTipOper","token":"abc"}})",
        R"({"jsonrpc":"2.0","id":2,"method":"Login","params":{"user":"maria","password":"segredo-dela"}})",
        R"({"jsonrpc":"2.0","id":3,"method":"Logout","params":{"ticket":"abc"}})",
    };
    for (const auto& line : lines) {
        const auto answer = nlohmann::json::parse(session.handle(line).line);
        SCOPED_TRACE(answer.dump());
        ASSERT_TRUE(answer.contains("error"));
        EXPECT_EQ(answer["error"]["code"], wire::rpc::kStorageError);
        const std::string message = answer["error"]["message"];
        EXPECT_NE(message.find("referência"), std::string::npos);
        for (const char* secret : {"127.0.0.1", "erp_dono", "s3gredo", "erp_base", "5432", "port", "connect"})
            EXPECT_EQ(message.find(secret), std::string::npos) << secret;
    }
    EXPECT_FALSE(session.connected());
}

// Logins sent by the thousand must not take every worker: past the workers set aside for logins, one is
// told at once that the server is busy, before any database or hash work.
TEST(ClientSession, LoginsPastTheirShareOfWorkersAreToldTheServerIsBusy) {
    ServerContext context;
    context.database = parseDatabaseUrl("postgresql://ninguem@127.0.0.1:1/erp?connect_timeout=2");
    SessionPool pool(context.database, 1, std::chrono::seconds(1));
    std::counting_semaphore<> slots(1), logins(0); // every login slot taken
    context.pool = &pool;
    context.passwordSlots = &slots;
    context.loginSlots = &logins;
    ClientSession session(context, "127.0.0.1:5556");
    const auto answer = nlohmann::json::parse(
        session.handle(R"({"jsonrpc":"2.0","id":1,"method":"Login","params":{"user":"ana","password":"x"}})").line);
    EXPECT_EQ(answer["error"]["code"], wire::rpc::kStorageError);
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("ocupado"), std::string::npos);
    EXPECT_EQ(pool.opened(), 0u) << "nothing was asked of the database";
    logins.release();
    EXPECT_EQ(nlohmann::json::parse(
                  session.handle(R"({"jsonrpc":"2.0","id":2,"method":"Login","params":{"user":"ana","password":"x"}})").line)
                  ["error"]["code"],
              wire::rpc::kStorageError)
        << "with a slot free it goes on (to the unreachable database)";
    EXPECT_TRUE(logins.try_acquire()) << "and gives its slot back";
}
