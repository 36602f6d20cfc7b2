// lumivard-x86 --profile: the clock model against the manual's counts, the profile against the
// trace of the same run, and the program's costs against its goals on the camera.
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/x86/clock_model.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Clocks of one instruction followed by `next` (whose components a jump adds), and whether the
// next one starts right behind it.
std::uint32_t ClocksOf(const std::vector<std::uint8_t>& code, std::uint32_t cx, bool fallsThrough,
                       const std::vector<std::uint8_t>& next = {0x90})
{
    // Both counts passed to the decoder are the same number, so a repeated string instruction sees
    // one count whichever of the two it uses. The follower gets 0, as its own cost is not looked
    // at.
    const sim::DecodedInstruction first = sim::DecodeInstruction(code.data(), code.size(), cx, cx);
    const sim::DecodedInstruction second = sim::DecodeInstruction(next.data(), next.size(), 0, 0);
    sim::ClockCounter counter;
    // The result of this call is dropped: the counter can price an instruction only when it sees
    // what follows, so the clocks of `first` come back from the second call.
    counter.Next(first, 0x100);
    // An address right behind `first` means that no jump was taken; 0x200 lies elsewhere and makes
    // it a jump. A 2-byte jne at 0x100 is not taken if the next address is 0x102, and taken if it
    // is 0x200.
    return counter.Next(second, fallsThrough ? 0x100u + first.length : 0x200u);
}

TEST(ClockModel, CountsTheManualsClocksByFormAndLength)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> code;
        std::uint32_t cx;
        bool fallsThrough;
        std::vector<std::uint8_t> next;
        unsigned length;
        std::uint32_t clocks;
    };
    // Where control moves away, the clocks depend on the target: the taken jne costs 7 plus the
    // target's components, so 8 for a one-byte nop and 11 for the push with four. Repeated
    // instructions grow with cx: 10 bytes of movsb give 7 + 4 * 10 = 47, and 17,612 of stosb give
    // 5 + 5 * 17612 = 88065.
    const Case cases[] = {
        {"push ebp", {0x66, 0x55}, 0, true, {0x90}, 2, 2},
        {"pop ebp", {0x66, 0x5D}, 0, true, {0x90}, 2, 4},
        {"mov esi, [ebp+1Ch]", {0x67, 0x66, 0x8B, 0x75, 0x1C}, 0, true, {0x90}, 5, 4},
        {"mov [ebp+1Ch], esi", {0x67, 0x66, 0x89, 0x75, 0x1C}, 0, true, {0x90}, 5, 2},
        {"mov ecx, eax", {0x66, 0x89, 0xC1}, 0, true, {0x90}, 3, 2},
        {"add [bx+si], ax", {0x01, 0x00}, 0, true, {0x90}, 2, 7},
        {"cmp [bx+si], ax", {0x39, 0x00}, 0, true, {0x90}, 2, 5},
        {"lea eax, [ecx*4+2F7Bh]", {0x67, 0x66, 0x8D, 0x04, 0x8D, 0x7B, 0x2F, 0, 0}, 0, true, {0x90}, 9, 2},
        {"mov ax, imm16", {0xB8, 0x34, 0x12}, 0, true, {0x90}, 3, 2},
        {"cmp ecx, 8", {0x66, 0x83, 0xF9, 0x08}, 0, true, {0x90}, 4, 2},
        {"movzx ecx, byte [ebp+20h]", {0x67, 0x66, 0x0F, 0xB6, 0x4D, 0x20}, 0, true, {0x90}, 6, 6},
        {"div ecx", {0x66, 0xF7, 0xF1}, 0, true, {0x90}, 3, 38},
        {"div cx", {0xF7, 0xF1}, 0, true, {0x90}, 2, 22},
        {"imul eax, ecx", {0x66, 0x0F, 0xAF, 0xC1}, 0, true, {0x90}, 4, 9},
        {"rep movsb, 10 bytes", {0xF3, 0xA4}, 10, true, {0x90}, 2, 47},
        {"rep stosb, 17,612 bytes", {0xF3, 0xAA}, 17612, true, {0x90}, 2, 88065},
        {"int 21h", {0xCD, 0x21}, 0, true, {0x90}, 2, 37},
        {"jne not taken", {0x75, 0x10}, 0, true, {0x90}, 2, 3},
        {"jne taken, to a nop", {0x75, 0x10}, 0, false, {0x90}, 2, 8},
        {"jne taken, to a 4-component push", {0x75, 0x10}, 0, false, {0x67, 0xFF, 0x76, 0x02}, 2, 11},
        {"jz near not taken", {0x0F, 0x84, 0x45, 0x02}, 0, true, {0x90}, 4, 3},
        {"call near, to push ebp", {0x66, 0xE8, 0, 0, 0, 0}, 0, false, {0x66, 0x55}, 6, 9},
        {"ret", {0x66, 0xC3}, 0, false, {0x90}, 2, 11},
        {"lcall [ebp+18h]", {0x67, 0xFF, 0x5D, 0x18}, 0, false, {0x90}, 4, 23},
        {"retf 8, to a 2-byte mov", {0xCA, 0x08, 0x00}, 0, false, {0x89, 0xC1}, 3, 20},
        {"jmp eax", {0x66, 0xFF, 0xE0}, 0, false, {0x90}, 3, 8},
    };
    for (const Case& c : cases) {
        const sim::DecodedInstruction decoded =
            sim::DecodeInstruction(c.code.data(), c.code.size(), c.cx, c.cx);
        // The length needs its own check, because ClocksOf places the next instruction by the
        // decoder's length: a wrong one would still look like falling through there.
        EXPECT_EQ(decoded.length, c.length) << c.what;
        EXPECT_EQ(ClocksOf(c.code, c.cx, c.fallsThrough, c.next), c.clocks) << c.what;
    }
}

// The first table of a profile: one row of fields per pass.
std::vector<std::vector<std::string>> PassRows(const std::string& profile)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(profile);
    std::string line;
    std::getline(lines, line);  // the header
    // An empty line ends the first table, so the rows of the second are not taken for passes.
    while (std::getline(lines, line) && !line.empty()) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // Only tabs separate fields, so the last column can hold several items with spaces between
        // them. getline yields no empty field after a final tab, so a row ending in one comes out
        // a field short.
        for (std::string cell; std::getline(cells, cell, '\t');) {
            fields.push_back(cell);
        }
        rows.push_back(fields);
    }
    return rows;
}

// The second table: the instructions of every function, summed per pass.
std::map<unsigned, std::uint64_t> FunctionInstructionsByPass(const std::string& profile)
{
    std::map<unsigned, std::uint64_t> sums;
    // The first "\n\n" is the end of the last pass row followed by the empty line; skipping both
    // characters puts the stream at the second table's header.
    const std::size_t second = profile.find("\n\n");
    std::istringstream lines(profile.substr(second + 2));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        unsigned pass = 0;
        std::uint64_t instructions = 0;
        cells >> pass >> instructions;
        // A pass has one row for each function listed under it, so rows with the same pass number
        // add up. A pass without rows gets no entry, and the caller's at() would then throw.
        sums[pass] += instructions;
    }
    return sums;
}

// Both counts start at 0, so a pass appended at a poll is ready for counting.
struct TracedPass {
    unsigned hostCalls = 0;
    unsigned dosCalls = 0;
};

// The trace cut where each poll takes its pass's input: the poll's own line starts its pass.
std::vector<TracedPass> TracedPasses(const std::string& trace)
{
    // The first element takes the calls made before any poll, which is the start-up pass. The
    // result is therefore one longer than the number of polls.
    std::vector<TracedPass> passes(1);
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("HostPollInput", 0) == 0) {
            passes.emplace_back();
        }
        // This is no else branch of the poll check: a poll line opens its pass and is then counted
        // in it. A Host line, a poll, a Dos line and another poll give three passes with host
        // calls 1, 1, 1 and DOS calls 0, 1, 0.
        if (line.rfind("Host", 0) == 0) {
            ++passes.back().hostCalls;
        } else if (line.rfind("Dos", 0) == 0) {
            ++passes.back().dosCalls;
        }
    }
    return passes;
}

// Looks up one function in the profile's last column, whose items read like "4E:12", which gives
// 12 for "4E". A function not listed was not called and counts as 0.
std::uint64_t DosFunctionCalls(const std::string& byFunction, const std::string& function)
{
    std::istringstream items(byFunction);
    for (std::string item; items >> item;) {
        // The colon belongs to the match, so a name that merely begins with `function` is not
        // taken for it.
        if (item.rfind(function + ":", 0) == 0) {
            return std::stoull(item.substr(function.size() + 1));
        }
    }
    return 0;
}

// Runs lumivard-x86 with a profile and a trace; the profile's text, with the trace beside it.
std::string Profile(const std::vector<std::string>& arguments, std::string* trace = nullptr)
{
    // The folder must outlive both reads below, since the profile and the trace are files inside
    // it and only their texts leave this function.
    const test::TempFolder folder("lumivard-profile");
    const fs::path profile = folder.Path() / "profile.tsv";
    const fs::path traceFile = folder.Path() / "trace.txt";
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--profile", profile.string(), "--trace", traceFile.string()});
    const test::CommandOutcome outcome = test::RunCommand(LUMIVARD_X86_RUNNER, all);
    // An ASSERT cannot stand in a function that returns a value, so a failed run is recorded here
    // and the reading goes on.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    if (trace != nullptr) {
        *trace = test::ReadText(traceFile);
    }
    return test::ReadText(profile);
}

TEST(X86Profile, AgreesWithTheTraceAndTheEmulatorsCountPassByPass)
{
    // The sample card: a scan with folder and photo searches, photo reads, help, a key press.
    std::string trace;
    // Row 0 is start-up, so the key at position n of the script, counted from 1, has row n: [disp]
    // is row 2 and the closing [menu] is row 8.
    const std::string profile = Profile({"--keys", "none,disp,up,set,set,right,up"}, &trace);
    const auto rows = PassRows(profile);
    const auto traced = TracedPasses(trace);
    const auto functionSums = FunctionInstructionsByPass(profile);
    // Start-up, seven passes of the script, and the [menu] pass that ends it.
    ASSERT_EQ(rows.size(), 9u);
    ASSERT_EQ(traced.size(), rows.size());
    for (std::size_t pass = 0; pass < rows.size(); ++pass) {
        const auto& row = rows[pass];
        ASSERT_EQ(row.size(), 8u) << profile;
        const std::uint64_t instructions = std::stoull(row[2]);
        EXPECT_GT(instructions, 0u) << "pass " << pass;
        // A loose lower bound: the cheapest entries in the clock table above cost 2.
        EXPECT_GE(std::stoull(row[3]), 2 * instructions) << "pass " << pass << ": clocks";
        // Every instruction the emulator counted lands in one function of the map.
        EXPECT_EQ(functionSums.at(static_cast<unsigned>(pass)), instructions) << "pass " << pass;
        EXPECT_EQ(std::stoull(row[4]), traced[pass].hostCalls) << "pass " << pass;
        // DOS's calls in the trace, and besides them only the transfer area and the exit.
        const std::uint64_t dos = std::stoull(row[6]);
        // The trace does not list functions 1A and 4C, so they are taken off the profile's total
        // before the two are compared.
        EXPECT_EQ(dos - DosFunctionCalls(row[7], "1A") - DosFunctionCalls(row[7], "4C"),
                  traced[pass].dosCalls)
            << "pass " << pass << ": " << row[7];
    }
    EXPECT_EQ(rows[0][1], "start-up");
    EXPECT_EQ(std::stoull(rows[0][5]), 16u) << "the tables are asked for once each, at start-up";
    EXPECT_EQ(rows[2][1], "00000040") << "the [disp] pass";
    // The transfer area is set before every search begins (the folders' and each folder's
    // photos'), and at no other time.
    EXPECT_EQ(DosFunctionCalls(rows[2][7], "1A"), DosFunctionCalls(rows[2][7], "4E")) << rows[2][7];
    // One search for the folders and at least one for photos; without this the equality above
    // would also hold at 0 and 0.
    EXPECT_GE(DosFunctionCalls(rows[2][7], "4E"), 2u) << rows[2][7];
    EXPECT_EQ(DosFunctionCalls(rows[8][7], "4C"), 1u);
}

TEST(X86Profile, TheProgramKeepsItsGoalsOnTheCamera)
{
    const test::TempFolder cards("lumivard-profile-cards");
    // Two cards of 250 photos differ only in whether the numbers rise or fall with the folders, so
    // the [disp] costs below can be compared between the two orders.
    for (const char* order : {"rising", "falling"}) {
        const test::CommandOutcome made = test::RunCommand(
            LUMIVARD_MAKE_CARD, {(cards.Path() / order).string(), "--photos", "250", "--folders",
                                 order, "--focal", "5.81"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const std::string rising = (cards.Path() / "rising").string();
    const std::string falling = (cards.Path() / "falling").string();
    const auto calculator = PassRows(Profile({"--card", rising, "--keys", "none,right,right,up,down"}));
    const auto browser = PassRows(Profile({"--card", rising, "--keys", "none,disp,up"}));
    const auto reversed = PassRows(Profile({"--card", falling, "--keys", "none,disp"}));
    // These guard the indexing below: the highest rows read are 5, 3 and 2.
    ASSERT_GE(calculator.size(), 6u);
    ASSERT_GE(browser.size(), 4u);
    ASSERT_GE(reversed.size(), 3u);
    const auto instructions = [](const std::vector<std::string>& row) { return std::stoull(row[2]); };
    const auto dosCalls = [](const std::vector<std::string>& row) { return std::stoull(row[6]); };

    // Start-up and the first pass share one limit, as together they lead to the first screen.
    EXPECT_LE(instructions(calculator[0]) + instructions(calculator[1]), 32000u) << "start-up";
    EXPECT_LE(instructions(calculator[4]), 30000u) << "distance up";
    EXPECT_LE(instructions(calculator[5]), 30000u) << "distance down";
    EXPECT_LE(instructions(browser[3]), 35000u) << "a browser step";
    EXPECT_LE(instructions(browser[2]), 45000u) << "[disp], numbers rising with the folders";
    EXPECT_LE(instructions(reversed[2]), 50000u) << "[disp], numbers falling with the folders";
    // With 250 photos on the card, 300 calls come to 1.2 a photo, so a scan that made two calls
    // for each would fail.
    EXPECT_LE(dosCalls(browser[2]), 300u);
    EXPECT_LE(dosCalls(reversed[2]), 300u);
}

TEST(X86Profile, RefusesWhatItCannotWrite)
{
    const test::TempFolder folder("lumivard-profile-options");
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--keys", "none", "--profile", "-", "--trace", "-"}, "cannot both write to standard output"},
        {{"--keys", "none", "--profile", (folder.Path() / "no" / "such" / "p").string()}, "cannot write the profile to"},
        {{"--keys", "none", "--profile", (folder.Path() / "same").string(), "--trace", (folder.Path() / "same").string()},
         "--trace and --profile name the same file"},
        {{"--keys", "none", "--profile"}, "--profile needs a value"},
        {{"--keys", "none", "--profile", "-", "--program", (folder.Path() / "nomap.com").string()}, "symbol map"},
    };
    // The length is given because the bytes contain a zero, at which a plain C string would end
    // after one byte. No symbol map is written beside the program, which is what its case needs.
    folder.Write("nomap.com", std::string("\xB8\x00\x4C\xCD\x21", 5));
    for (const auto& c : cases) {
        const test::CommandOutcome outcome = test::RunCommand(LUMIVARD_X86_RUNNER, c.arguments);
        // The status must be exactly 2, so a run that ends with another error does not pass; the
        // message check then tells the refusals apart.
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

}  // namespace
