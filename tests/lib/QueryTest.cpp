#include "lib/AdoIbQuery.h"
#include "lib/Database.h"
#include "lib/SessionPool.h"
#include "TestDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using lib::Database;
using lib::DatabaseError;
using lib::TADOIBQuery;
using testing_support::TestDatabase;

namespace {

struct QueryCase {
    TestDatabase::Backend backend;
    bool pooled; // the screens' way: sessions from a pool; otherwise one dedicated session
};

// One suite, every database and both kinds of session source.
class QueryTest : public ::testing::TestWithParam<QueryCase> {
protected:
    std::unique_ptr<TestDatabase> test;
    Database* db = nullptr; // for test data
    std::shared_ptr<lib::SessionPool> pool;

    void SetUp() override {
        test = TestDatabase::create(GetParam().backend);
        if (!test) GTEST_SKIP() << "TIPOPER_TEST_PG não definido";
        db = &test->admin();
        if (GetParam().pooled) pool = std::make_shared<lib::SessionPool>(test->url(), lib::PoolOptions{});
        for (const char* sql :
             {"CREATE TABLE TIPOOPERAC (IDENTRSAIDOP VARCHAR(1), CDTIPOOPER VARCHAR(2), NMTIPOOPER "
              "VARCHAR(30))",
              "INSERT INTO TIPOOPERAC VALUES ('E', '01', 'Compra')",
              "INSERT INTO TIPOOPERAC VALUES ('E', '05', 'Devolução de venda')",
              "INSERT INTO TIPOOPERAC VALUES ('S', '01', 'Venda')",
              "CREATE TABLE FORNECEDOR (NRINSJURFORN VARCHAR(20), NMRAZSOCFORN VARCHAR(40), "
              "IDTPIJURFORN VARCHAR(1), CDFORNECED VARCHAR(21))",
              "INSERT INTO FORNECEDOR VALUES ('12345678000199', 'Zeta Insumos', 'J', 'F0002')",
              "INSERT INTO FORNECEDOR VALUES ('12345678901', 'Ana Lima', 'F', 'F0001')"})
            db->execute(sql);
    }
    lib::SessionSource& source() { return pool ? static_cast<lib::SessionSource&>(*pool) : *db; }
    std::vector<std::string> column(TADOIBQuery& q, const char* field) {
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back(q.asString(field));
        return out;
    }
};

std::string caseName(const ::testing::TestParamInfo<QueryCase>& info) {
    return std::string(testing_support::backendName(info.param.backend)) + (info.param.pooled ? "Pool" : "Dedicated");
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Databases, QueryTest,
                         ::testing::Values(QueryCase{TestDatabase::Backend::SQLite, false},
                                           QueryCase{TestDatabase::Backend::SQLite, true},
                                           QueryCase{TestDatabase::Backend::PostgreSQL, false},
                                           QueryCase{TestDatabase::Backend::PostgreSQL, true}),
                         caseName);

TEST_P(QueryTest, DuplicateCodeCheckBindsValuesNeverText) {
    TADOIBQuery q(source(), "qryVdTipoOper");
    q.setSQL({"SELECT", "   CDTIPOOPER", "FROM", "   TIPOOPERAC", "WHERE",
              "   CDTIPOOPER = :P_CDTIPOOPER AND", "   IDENTRSAIDOP = :P_IDENTRSAID"});
    struct Case {
        const char* code;
        const char* kind;
        bool found;
    } cases[] = {{"01", "E", true},
                 {"05", "S", false},
                 {"5", "E", false},
                 {"01", "S", true},
                 {"01' OR '1'='1", "E", false},
                 {"01'; DROP TABLE TIPOOPERAC; --", "E", false},
                 {":P_IDENTRSAID", "E", false}};
    for (const auto& c : cases) {
        q.Close();
        EXPECT_TRUE(q.IsEmpty());
        q.ParamByName("P_CDTIPOOPER").AsString = c.code;
        q.ParamByName("p_identrsaid").AsString = c.kind; // names are not case-sensitive
        q.Open();
        EXPECT_TRUE(q.active());
        EXPECT_EQ(q.IsEmpty(), !c.found) << c.code << c.kind;
    }
    TADOIBQuery all(source(), "qryTodos");
    all.setSQL({"SELECT CDTIPOOPER FROM TIPOOPERAC"});
    all.Open();
    EXPECT_EQ(all.recordCount(), 3); // the table survived every attempt
    db->execute("INSERT INTO TIPOOPERAC VALUES ('S', '02', 'Transferência')");
    all.Open(); // already open: not run again
    EXPECT_EQ(all.recordCount(), 3);
    all.Close();
    all.Open();
    EXPECT_EQ(all.recordCount(), 4);
}

TEST_P(QueryTest, SupplierQueryWithAParameterUsedTwice) {
    TADOIBQuery q(source(), "qryFornecedor");
    q.setSQL({"SELECT NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN, CDFORNECED", "FROM FORNECEDOR",
              "WHERE ((NRINSJURFORN = :P_NRINSJURFORN) OR (:P_TNRINSJURFORN = 'T'))",
              "ORDER BY NMRAZSOCFORN"});
    q.addField("NRINSJURFORN", 20, "Inscrição");
    q.addField("NMRAZSOCFORN", 40, "Razão Social");
    q.addField("IDTPIJURFORN", 1, {}, 0, false);
    q.addField("CDFORNECED", 21, {}, 0, false, true);
    ASSERT_EQ(q.params().size(), 2u);

    q.setParam("P_NRINSJURFORN", "");
    q.setParam("P_TNRINSJURFORN", "T");
    q.Open();
    EXPECT_EQ(column(q, "NMRAZSOCFORN"), (std::vector<std::string>{"Ana Lima", "Zeta Insumos"}));
    q.Close();
    q.setParam("P_NRINSJURFORN", "12345678000199");
    q.setParam("P_TNRINSJURFORN", "N");
    q.Open();
    EXPECT_EQ(column(q, "cdforneced"), std::vector<std::string>{"F0002"});
    EXPECT_EQ(q.rows().fields[1], (wire::FieldDef{"NMRAZSOCFORN", "string", 40}));
    EXPECT_EQ(q.fields()[0].label, "Inscrição");
}

TEST_P(QueryTest, DialectTextChoiceAndDeclaredFieldOrder) {
    TADOIBQuery marks(source(), "qryMarcas");
    marks.setSQL({"SELECT 'generico' AS T"});
    marks.setSQL_MSSQL({"SELECT 'mssql' AS T"});
    marks.setSQL_IB({"SELECT 'ib' AS T"});
    marks.setSQL_ORACLE({"SELECT 'oracle' AS T"});
    marks.Open();
    EXPECT_EQ(marks.asString("T"), "oracle");
    marks.setSQL_ORACLE({"", "  "}); // blank lines only: no text for the dialect
    EXPECT_FALSE(marks.active());    // a new text closes the query
    marks.Open();
    EXPECT_EQ(marks.asString("T"), "generico");

    TADOIBQuery q(source(), "qryPesqDocOrigem");
    std::vector<std::string> text = {"SELECT",
                                     "   IDENTRSAIDOP,",
                                     "   CDTIPOOPER,",
                                     "   NMTIPOOPER,",
                                     "   (IDENTRSAIDOP||'-'||CDTIPOOPER) AS OPERACAO",
                                     "FROM",
                                     "   TIPOOPERAC",
                                     "",
                                     "ORDER BY",
                                     "   IDENTRSAIDOP, CDTIPOOPER"};
    q.setSQL_ORACLE(text);
    text[4] = "   (IDENTRSAIDOP+'-'+CDTIPOOPER) AS OPERACAO";
    q.setSQL_MSSQL(text);
    q.addField("OPERACAO", 4, {}, 0, false);
    q.addField("CDTIPOOPER", 2, "Código", 3, true, true);
    q.addField("NMTIPOOPER", 30, "Nome", 35);
    q.addField("IDENTRSAIDOP", 1, "E/S");
    EXPECT_NE(q.chosenText().find("\n   (IDENTRSAIDOP||'-'||CDTIPOOPER) AS OPERACAO\nFROM\n"),
              std::string::npos);
    q.Open();
    const wire::DataPacket expected{{{"OPERACAO", "string", 4},
                                     {"CDTIPOOPER", "string", 2},
                                     {"NMTIPOOPER", "string", 30},
                                     {"IDENTRSAIDOP", "string", 1}},
                                    {{"E-01", "01", "Compra", "E"},
                                     {"E-05", "05", "Devolução de venda", "E"},
                                     {"S-01", "01", "Venda", "S"}}};
    EXPECT_EQ(q.rows(), expected);
}

TEST_P(QueryTest, ParameterValuesNullsAndUndeclaredColumns) {
    TADOIBQuery q(source(), "qryNulo");
    q.setSQL({"SELECT COALESCE(:X, 'nulo') AS V, 7 AS n, CAST(NULL AS VARCHAR(1)) AS z, '' AS e"});
    q.Open();
    EXPECT_EQ(q.rows(), (wire::DataPacket{
                            {{"V", "string", 0}, {"N", "string", 0}, {"Z", "string", 0}, {"E", "string", 0}},
                            {{"nulo", "7", std::nullopt, ""}}}));
    for (auto [value, expected] : {std::pair{"a", "a"}, {"", ""}}) {
        q.Close();
        q.ParamByName("X").AsString = value;
        q.Open();
        EXPECT_EQ(q.asString("V"), expected);
    }
    q.Close();
    q.Open(); // the value survives Close
    EXPECT_EQ(q.asString("V"), "");
    q.Close();
    q.ParamByName("X").Clear();
    q.Open();
    EXPECT_EQ(q.asString("V"), "nulo");
    EXPECT_THROW(q.ParamByName("Y"), DatabaseError);
}

// Every failure tells the user which query failed and nothing else; the library's own text goes to
// detail() for the log.
TEST_P(QueryTest, FailuresRaiseUserTextsAndLeaveTheQueryClosed) {
    const std::string userText = "Não foi possível consultar a base de dados (consulta qryErrada).";
    auto expectFailure = [&](auto&& act, DatabaseError::Kind kind, const std::string& detailHas) {
        try {
            act();
            ADD_FAILURE() << "must raise: " << detailHas;
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.kind(), kind) << e.detail();
            EXPECT_EQ(e.what(), userText);
            std::string detail = e.detail();
            std::transform(detail.begin(), detail.end(), detail.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
            EXPECT_NE(detail.find(detailHas), std::string::npos) << e.detail();
        }
    };
    TADOIBQuery q(source(), "qryErrada");
    q.setSQL({"SELECT NADA FROM TABELA_QUE_NAO_EXISTE"});
    expectFailure([&] { q.Open(); }, DatabaseError::Kind::Query, "TABELA_QUE_NAO_EXISTE");
    EXPECT_FALSE(q.active());
    expectFailure([&] { q.Open(); }, DatabaseError::Kind::Query, "TABELA_QUE_NAO_EXISTE"); // nothing cached

    q.setSQL({"SELECT CDTIPOOPER FROM TIPOOPERAC WHERE CDTIPOOPER = :P"});
    q.addField("NMTIPOOPER", 30); // declared but not selected
    expectFailure([&] { q.Open(); }, DatabaseError::Kind::Definition, "NMTIPOOPER");
    EXPECT_FALSE(q.active());
    expectFailure([&] { q.value("CDTIPOOPER"); }, DatabaseError::Kind::Definition, "CDTIPOOPER");
    expectFailure([&] { q.ParamByName("OUTRO"); }, DatabaseError::Kind::Definition, "OUTRO");

    // The session that failed stays usable for the next query.
    TADOIBQuery ok(source(), "qryTodos");
    ok.setSQL({"SELECT CDTIPOOPER FROM TIPOOPERAC"});
    ok.Open();
    EXPECT_EQ(ok.recordCount(), 3);
    if (pool) {
        EXPECT_EQ(pool->stats().discarded, 0u);
    }
}

TEST(QueryText, ParametersOutsideQuotesAndComments) {
    struct Case {
        const char* text;
        const char* rewritten;
        std::vector<std::string> uses;
    } cases[] = {
        {"A = :P_X AND B = :p_x", "A = :p1 AND B = :p2", {"P_X", "P_X"}},
        {"'it''s :NAO' || :SIM", "'it''s :NAO' || :p1", {"SIM"}},
        {"\":NAO\" = :A1", "\":NAO\" = :p1", {"A1"}},
        {"x::text -- :NAO\n:B", "x::text -- :NAO\n:p1", {"B"}},
        {"/* :NAO */ :C", "/* :NAO */ :p1", {"C"}},
        {"a := 1, :9 ':open", "a := 1, :9 ':open", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = lib::parseParameters(c.text);
        EXPECT_EQ(parsed.text, c.rewritten) << c.text;
        EXPECT_EQ(parsed.uses, c.uses) << c.text;
    }
}

TEST(DatabaseURL, ConvertsToConnectionStrings) {
    using lib::Dialect;
    struct Case {
        const char* url;
        lib::ConnectTarget expected;
    } cases[] = {
        {"sqlite:var/tipoper.db", {Dialect::SQLite, "sqlite3", "db=\"var/tipoper.db\" timeout=5"}},
        {"postgresql://postgres@127.0.0.1:55432/erp",
         {Dialect::PostgreSQL, "postgresql", "host=127.0.0.1 port=55432 dbname=erp user=postgres"}},
        {"postgres://u:s%20e'c@db/erp?sslmode=disable",
         {Dialect::PostgreSQL, "postgresql", "host=db dbname=erp user=u password='s e\\'c' sslmode=disable"}},
        {"postgresql://[::1]:5432/erp", {Dialect::PostgreSQL, "postgresql", "host=::1 port=5432 dbname=erp"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib::connectTarget(c.url), c.expected) << c.url;
    for (const char* bad : {"", "mysql://x/y", "sqlite:", "postgresql://h:99999/erp", "postgresql://h:5432",
                            "postgresql://h/erp?semvalor", "postgresql://h/%zz", "sqlite:a\"b"})
        EXPECT_THROW(lib::connectTarget(bad), DatabaseError) << bad;
}

TEST(DatabaseURL, RedactionMasksEveryPassword) {
    struct Case {
        const char* url;
        const char* redacted;
    } cases[] = {
        {"postgresql://u@h/erp", "postgresql://u@h/erp"},
        {"postgresql://h:5432/erp", "postgresql://h:5432/erp"},
        {"postgresql://u:segredo@h:5432/erp", "postgresql://u:***@h:5432/erp"},
        {"postgres://u:se/gr@do@h/erp?sslmode=disable", "postgres://u:***@h/erp?sslmode=disable"},
        {"postgresql://h/erp?user=u&password=segredo&sslmode=disable",
         "postgresql://h/erp?user=u&password=***&sslmode=disable"},
        {"postgresql://h/erp?pass%77ord=segredo", "postgresql://h/erp?pass%77ord=***"},
        {"sqlite:var/tipoper.db", "sqlite:var/tipoper.db"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib::redactedURL(c.url), c.redacted) << c.url;
}

// What a user sees of a database that cannot be used names neither the URL nor the library; the
// detail for the log names the URL without its password.
TEST(DatabaseURL, OpeningFailuresShowNoInternals) {
    struct Case {
        std::string url;
        DatabaseError::Kind kind;
        std::string userText;
        std::string detailHas;
    } cases[] = {
        {"mysql://u:segredo@h/erp", DatabaseError::Kind::Configuration, "A configuração da base de dados é inválida.",
         "mysql://u:***@h/erp"},
        {"postgresql://u:segredo@h:porta/erp", DatabaseError::Kind::Configuration,
         "A configuração da base de dados é inválida.", "porta inválida"},
        {"postgresql://u:segredo@127.0.0.1:1/erp?connect_timeout=2", DatabaseError::Kind::Connect,
         "Não foi possível conectar à base de dados.", "u:***@127.0.0.1:1/erp"},
        {"sqlite:/proc/self/nao/pode/existir.db", DatabaseError::Kind::Connect,
         "Não foi possível conectar à base de dados.", "sqlite:/proc/self/nao/pode/existir.db"},
    };
    for (const auto& c : cases) {
        try {
            Database db(c.url);
            ADD_FAILURE() << "must fail: " << c.url;
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.url << ": " << e.detail();
            EXPECT_EQ(e.what(), c.userText) << c.url;
            EXPECT_NE(e.detail().find(c.detailHas), std::string::npos) << e.detail();
            EXPECT_EQ(e.detail().find("segredo"), std::string::npos) << e.detail();
        }
    }
}

TEST(DatabaseURL, SqliteFileInAFolderWithBlanksIsCreated) {
    const auto dir = std::filesystem::temp_directory_path() / ("lib db " + std::to_string(::getpid()));
    const auto file = dir / "sub pasta" / "erp.db";
    Database(("sqlite:" + file.string())).execute("CREATE TABLE T (A VARCHAR(1))");
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove_all(dir);
}
