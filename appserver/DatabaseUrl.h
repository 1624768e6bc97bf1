#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace appserver {

enum class Dialect { Sqlite, Postgresql };

// Where the ERP database lives, parsed from the --db option:
//   sqlite:PATH                                   a file, created when missing
//   postgresql://USER[:PASSWORD]@HOST[:PORT]/DB[?schema=NAME&KEY=VALUE...]
// Query parameters other than `schema` are passed to libpq as connection keywords (sslmode, ...).
struct DatabaseUrl {
    Dialect dialect = Dialect::Sqlite;
    std::string path;          // SQLite file
    std::string connectString; // what the database library receives
    std::string schema;        // PostgreSQL schema holding the tables, empty for the default
    std::string display;       // for logs: the URL with any password hidden
};

class UrlError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Throws UrlError with a Portuguese message naming what is wrong.
DatabaseUrl parseDatabaseUrl(std::string_view url);

} // namespace appserver
