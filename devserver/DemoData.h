#pragma once
// The database's tables and the synthetic demonstration data they start with.
//
// Demo users (divisions: 600 MORVA DEMO CLINIC unless said; option: QELD PATIENT REVIEW):
//   | no. | name           | access    | verify     | e-signature | notes                      |
//   | 101 | DEMO,USER      | DEMO1234  | DEMO1234!  | DEMOSIG1    |                            |
//   | 102 | MULTI,DIVISION | MULTI123  | MULTI123!  | MULTISIG1   | 500 NORTH, 400 SOUTH (def) |
//   | 103 | EXPIRED,VERIFY | EXPIRED1  | EXPIRED1!  | EXPSIG12    | verify code expired        |
//   | 104 | NOOPTION,USER  | NOOPT123  | NOOPT123!  | NOOPTSIG1   | without the option         |
//   | 105 | DISABLED,USER  | DISABLED1 | DISABLED1! | (none)      | disabled                   |
//   | 106 | NOSIG,USER     | NOSIG123  | NOSIG123!  | (none)      |                            |
// Codes and signatures are stored only as yescrypt hashes; devserver/README.md lists the
// seeded patients and reviews.

#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

constexpr const char kAppOption[] = "QELD PATIENT REVIEW";

// The patients' look-up key (column last5_key): the last four digits of the social security
// number times kLast5KeyLetters, plus the code point of the name's first character (at most
// kLast5KeyLetters - 1).
constexpr int64_t kLast5KeyLetters = 65536;
constexpr int64_t Last5Key(int64_t last4, int64_t firstCharacter) {
    return last4 * kLast5KeyLetters + firstCharacter;
}

struct DemoUser {
    int64_t duz;
    const char* name;
    const char* access;
    const char* verify;
    const char* esig;  // null: none
};
// The seeded users, for the introduction text and the tests' documentation.
const std::vector<DemoUser>& DemoUsers();

// Opens path, creates the tables and seeds them when the database is new (sets *seeded) or
// moves an older schema to this one, then makes sure at least loadPatients synthetic
// load-test patients exist and that every text of extraVersions is an allowed client
// version. Warns in the log about a database file or key file that other accounts may open.
// Returns the database's access-code key (read from KeyPath(path), made with a new
// database). Throws StoreError or std::runtime_error.
std::string PrepareDatabase(const std::string& path, int64_t loadPatients,
                            const std::vector<std::string>& extraVersions, bool* seeded);
// The key file beside the database: path + ".key".
std::string KeyPath(const std::string& dbPath);

// Text blocks of the seeded reviews, in the layout the client stores.
std::vector<std::string> PrePostBlock(const std::string& coordinator, const std::string& division,
                                      const std::string& stamp, int variant);
std::vector<std::string> AnnualSectionBlock(int section, const std::string& coordinator,
                                            const std::string& division, const std::string& stamp,
                                            int variant);

}  // namespace devserver
