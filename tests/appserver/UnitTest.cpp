// In-process checks of the pieces that need no server: URLs, scripts, the empty-field list, the schema
// runner and the demo data.

#include "Database.h"
#include "DatabaseUrl.h"
#include "Migrations.h"
#include "RpcError.h"
#include "TipOperChanges.h"
#include "wire/Rpc.h"

#include <filesystem>
#include <gtest/gtest.h>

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
