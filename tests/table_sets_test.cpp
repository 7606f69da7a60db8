// Which of the two sets of stored DES tables each built program carries,
// read from its symbol table: the key-schedule generator holds the
// key-schedule set and no cipher table, the four cipher generators hold the
// whole cipher set and no key-schedule table, the parity generator neither.
// The headers keep every table they define, read or not, so a program that
// includes the wrong one shows here in every build type.
#include "run_program.h"

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace desgen_test;

namespace {

std::vector<std::string> const key_schedule_set = {"shift", "pc_1", "pc_2"};
std::vector<std::string> const cipher_set = {"IP", "FP", "E", "P", "S"};

struct Program {
    char const *name;
    char const *path;
    std::vector<std::string> holds;       // the set it carries, every table of it
    std::vector<std::string> holds_none;  // the set it must not carry at all
};

void PrintTo(Program const &p, std::ostream *os)
{
    *os << p.name;
}

std::vector<std::string> both_sets()
{
    std::vector<std::string> all = key_schedule_set;
    all.insert(all.end(), cipher_set.begin(), cipher_set.end());
    return all;
}

Program const programs[] = {
    {"schedgen", DESGEN_SCHEDGEN, key_schedule_set, cipher_set},
    {"boxgen", DESGEN_BOXGEN, cipher_set, key_schedule_set},
    {"entrygen", DESGEN_ENTRYGEN, cipher_set, key_schedule_set},
    {"tailgen", DESGEN_TAILGEN, cipher_set, key_schedule_set},
    {"mixgen", DESGEN_MIXGEN, cipher_set, key_schedule_set},
    {"paritygen", DESGEN_PARITYGEN, {}, both_sets()},
};

// The names of the data objects defined in the program at `path`, as the
// build's nm lists them demangled ("address type name" per line).  A table
// at namespace scope with internal linkage shows as its bare name, or with
// "(anonymous namespace)::" before it; both are reported as the bare name.
std::set<std::string> data_objects(std::string const &path)
{
    RunResult const run = run_program(DESGEN_NM, {"nm", "-C", "--defined-only", path});
    EXPECT_EQ(run.status, 0) << DESGEN_NM << " on " << path << ":\n" << run.err;
    std::string const data_types = "bBdDgGrRsSvV";
    std::string const unnamed = "(anonymous namespace)::";
    std::set<std::string> names;
    for (std::string const &line : lines_of(run.out)) {
        auto const type_at = line.find(' ');
        if (type_at == std::string::npos || type_at + 3 > line.size() || line[type_at + 2] != ' ')
            continue;
        if (data_types.find(line[type_at + 1]) == std::string::npos)
            continue;
        std::string name = line.substr(type_at + 3);
        if (name.rfind(unnamed, 0) == 0)
            name.erase(0, unnamed.size());
        names.insert(name);
    }
    return names;
}

class TableSets : public testing::TestWithParam<Program> {};

TEST_P(TableSets, EachProgramCarriesOnlyItsOwnSet)
{
    if (std::string(DESGEN_NM).empty() || !file_exists(DESGEN_NM))
        GTEST_SKIP() << "no nm to read the programs' symbols with";
    Program const &p = GetParam();
    std::set<std::string> const names = data_objects(p.path);
    for (std::string const &table : p.holds)
        EXPECT_EQ(names.count(table), 1U) << p.name << " lacks " << table;
    for (std::string const &table : p.holds_none)
        EXPECT_EQ(names.count(table), 0U) << p.name << " holds " << table;
}

INSTANTIATE_TEST_SUITE_P(Programs, TableSets, testing::ValuesIn(programs),
                         [](testing::TestParamInfo<Program> const &info) { return std::string(info.param.name); });

} // namespace
