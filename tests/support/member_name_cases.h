// member_name_cases.h — archive member names with the verdict of the
// member-name rule, shared by the rule's own test and the extraction test.
#pragma once

namespace corvane::test {

struct MemberNameCase {
  const char* name;
  bool safe;
};

constexpr MemberNameCase kMemberNames[] = {
    {"bin/x.dll", true},
    {"a..b/c.dll", true},
    {".../c.dll", true},
    {"bin\\x.dll", true},
    {"./x.dll", true},
    {"..x/y..", true},
    {"..\\evil.dll", false},
    {"a/../b.dll", false},
    {"ok/..\\..\\x.dll", false},
    {"a\\..", false},
    {"..", false},
    {"C:\\x.dll", false},
    {"c:x.dll", false},
    {"bin/C:x.dll", false},
    {"/etc/x", false},
    {"\\x.dll", false},
    {"//server/share/x.dll", false},
};

}  // namespace corvane::test
