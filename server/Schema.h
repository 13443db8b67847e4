#pragma once
// The tables of the store, which of them client SQL may read, and the
// first-start contents (definitions, messages, demo data).

#include <set>
#include <string>
#include <vector>

namespace kv::talus {

class Store;

// A table client SQL may read, through a view of the same name limited to the
// session's company (and user, for private rows).
struct ReadableTable {
  std::string name;
  std::string companyColumn;  // empty: shared by all companies
  std::string userColumn;     // empty: not private
  std::string columns;        // "*" or the column list the view shows
};

const std::vector<ReadableTable>& readableTables();

// Names of text columns of every table (upper case); the dialect rewrite uses
// them to turn "+" between texts into concatenation.
const std::set<std::string>& textColumns();

// Creates the schema when missing, then the definitions and, when asked, the
// demo data set. Safe to call on every start.
void createSchema(Store& s);
bool schemaPresent(Store& s);
void loadDefinitions(Store& s);
// Brings the definitions of a store made by an older server up to date.
void upgradeDefinitions(Store& s);
struct DemoSize {
  int items = 3000;
  int groups = 300;
  int linesPerGroup = 5;
};
void loadDemoData(Store& s, const DemoSize& size);

// Writable columns of a document table, in table order.
std::vector<std::string> tableColumns(Store& s, const std::string& table);

// Columns of a table where an insert that leaves the column out stores NULL,
// the same as one storing NULL there: nullable, outside the primary key and
// without a default.
std::vector<std::string> columnsNullWhenLeftOut(Store& s, const std::string& table);

}  // namespace kv::talus
