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
#include "sim/x86/profile.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The first of two instructions as it ran: `code` at 100h with the count register at
// `ecxBefore`, then `next` right behind it or (`fallsThrough` false) elsewhere, with the count
// register at `ecxAfter`.
sim::ExecutedInstruction Executed(const std::vector<std::uint8_t>& code, bool fallsThrough,
                                  const std::vector<std::uint8_t>& next = {0x90},
                                  std::uint32_t ecxBefore = 0, std::uint32_t ecxAfter = 0)
{
    const sim::DecodedInstruction first = sim::DecodeInstruction(code.data(), code.size());
    const sim::DecodedInstruction second = sim::DecodeInstruction(next.data(), next.size());
    sim::ClockCounter counter;
    sim::ExecutedInstruction done;
    EXPECT_FALSE(counter.Next(first, 0x100, ecxBefore, &done));
    EXPECT_TRUE(counter.Next(second, fallsThrough ? 0x100u + first.length : 0x200u, ecxAfter, &done));
    return done;
}

TEST(ClockModel, CountsTheManualsClocksAndTheBytesByFormAndLength)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> code;
        bool fallsThrough;
        std::vector<std::uint8_t> next;
        unsigned length;
        unsigned prefixes;
        std::uint64_t dataBytes;
        std::uint64_t clocks;
    };
    const Case cases[] = {
        {"push ebp", {0x66, 0x55}, true, {0x90}, 2, 1, 4, 2},
        {"pop ebp", {0x66, 0x5D}, true, {0x90}, 2, 1, 4, 4},
        {"pusha: eight words", {0x60}, true, {0x90}, 1, 0, 16, 18},
        {"mov esi, [ebp+1Ch]", {0x67, 0x66, 0x8B, 0x75, 0x1C}, true, {0x90}, 5, 2, 4, 4},
        {"mov [ebp+1Ch], esi", {0x67, 0x66, 0x89, 0x75, 0x1C}, true, {0x90}, 5, 2, 4, 2},
        {"mov ax, es:[di]", {0x26, 0x8B, 0x05}, true, {0x90}, 3, 1, 2, 4},
        {"mov ecx, eax", {0x66, 0x89, 0xC1}, true, {0x90}, 3, 1, 0, 2},
        {"add [bx+si], ax: read and written", {0x01, 0x00}, true, {0x90}, 2, 0, 4, 7},
        {"cmp [bx+si], ax: only read", {0x39, 0x00}, true, {0x90}, 2, 0, 2, 5},
        {"lea eax, [ecx*4+2F7Bh]", {0x67, 0x66, 0x8D, 0x04, 0x8D, 0x7B, 0x2F, 0, 0}, true, {0x90}, 9, 2, 0, 2},
        {"mov ax, imm16", {0xB8, 0x34, 0x12}, true, {0x90}, 3, 0, 0, 2},
        {"cmp ecx, 8", {0x66, 0x83, 0xF9, 0x08}, true, {0x90}, 4, 1, 0, 2},
        {"movzx ecx, byte [ebp+20h]", {0x67, 0x66, 0x0F, 0xB6, 0x4D, 0x20}, true, {0x90}, 6, 2, 1, 6},
        {"div ecx", {0x66, 0xF7, 0xF1}, true, {0x90}, 3, 1, 0, 38},
        {"div cx", {0xF7, 0xF1}, true, {0x90}, 2, 0, 0, 22},
        {"imul eax, ecx", {0x66, 0x0F, 0xAF, 0xC1}, true, {0x90}, 4, 1, 0, 9},
        {"int 21h: flags, CS, IP and the vector", {0xCD, 0x21}, true, {0x90}, 2, 0, 10, 37},
        {"jne not taken", {0x75, 0x10}, true, {0x90}, 2, 0, 0, 3},
        {"jne taken, to a nop", {0x75, 0x10}, false, {0x90}, 2, 0, 0, 8},
        {"jne taken, to a 4-component push", {0x75, 0x10}, false, {0x67, 0xFF, 0x76, 0x02}, 2, 0, 0, 11},
        {"jz near not taken", {0x0F, 0x84, 0x45, 0x02}, true, {0x90}, 4, 0, 0, 3},
        {"call near, to push ebp", {0x66, 0xE8, 0, 0, 0, 0}, false, {0x66, 0x55}, 6, 1, 4, 9},
        {"ret", {0x66, 0xC3}, false, {0x90}, 2, 1, 4, 11},
        {"lcall [ebp+18h]: the pointer read, CS and IP pushed", {0x67, 0xFF, 0x5D, 0x18}, false, {0x90}, 4, 1, 8, 23},
        {"retf 8, to a 2-byte mov", {0xCA, 0x08, 0x00}, false, {0x89, 0xC1}, 3, 0, 4, 20},
        {"jmp eax", {0x66, 0xFF, 0xE0}, false, {0x90}, 3, 1, 0, 8},
    };
    for (const Case& c : cases) {
        const sim::ExecutedInstruction done = Executed(c.code, c.fallsThrough, c.next);
        EXPECT_EQ(done.length, c.length) << c.what;
        EXPECT_EQ(done.prefixes, c.prefixes) << c.what;
        EXPECT_EQ(done.data.bytes, c.dataBytes) << c.what;
        EXPECT_EQ(done.clocks, c.clocks) << c.what;
        EXPECT_EQ(done.elements, 0u) << c.what;
    }
}

// REP MOVS costs 5 + 4 per element, REP STOS 5 + 5, REPE and REPNE CMPS 5 + 9, SCAS 5 + 8
// (the manual's REP page), for the elements the count register fell by: CX with 16-bit
// addresses whatever ECX's upper half holds, ECX with 32-bit ones; REPE and REPNE stop early.
TEST(ClockModel, CountsARepeatedStringInstructionByItsElements)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> code;
        std::uint32_t ecxBefore;
        std::uint32_t ecxAfter;
        std::uint64_t elements;
        std::uint64_t clocks;
        std::uint64_t dataBytes;
    };
    const Case cases[] = {
        {"rep movsb, no bytes", {0xF3, 0xA4}, 0, 0, 0, 5, 0},
        {"rep movsb, 1 byte", {0xF3, 0xA4}, 1, 0, 1, 9, 2},
        {"rep movsb, 10 bytes", {0xF3, 0xA4}, 10, 0, 10, 45, 20},
        {"rep movsw, 10 words", {0xF3, 0xA5}, 10, 0, 10, 45, 40},
        {"rep movsd, 10 doublewords", {0x66, 0xF3, 0xA5}, 10, 0, 10, 45, 80},
        {"rep stosb, 17,612 bytes", {0xF3, 0xAA}, 17612, 0, 17612, 88065, 17612},
        {"rep stosw by CX, ECX's upper half aside", {0xF3, 0xAB}, 0x00030005, 0x00030000, 5, 30, 10},
        {"rep movsb by ECX (32-bit addresses)", {0x67, 0xF3, 0xA4}, 0x00010002, 0, 65538, 262157, 131076},
        {"repe cmpsb that stops at the 4th of 10", {0xF3, 0xA6}, 10, 6, 4, 41, 8},
        {"repne scasb that stops at the 3rd of 10", {0xF2, 0xAE}, 10, 7, 3, 29, 3},
        {"movsb alone", {0xA4}, 10, 10, 0, 7, 2},
        {"stosw alone", {0xAB}, 10, 10, 0, 4, 2},
    };
    for (const Case& c : cases) {
        const sim::ExecutedInstruction done = Executed(c.code, true, {0x90}, c.ecxBefore, c.ecxAfter);
        EXPECT_EQ(done.elements, c.elements) << c.what;
        EXPECT_EQ(done.clocks, c.clocks) << c.what;
        EXPECT_EQ(done.data.bytes, c.dataBytes) << c.what;
    }
    // The last instruction of a run: nothing tells where its count went, so all of it.
    const std::vector<std::uint8_t> repStosb = {0xF3, 0xAA};
    sim::ClockCounter counter;
    sim::ExecutedInstruction done;
    counter.Next(sim::DecodeInstruction(repStosb.data(), repStosb.size()), 0x100, 12, &done);
    ASSERT_TRUE(counter.Last(&done));
    EXPECT_EQ(done.elements, 12u);
    EXPECT_EQ(done.clocks, 5u + 5u * 12u);
}

// One instruction of a run: where it starts, its bytes, the count register before it.
struct Step {
    std::uint32_t at;
    std::vector<std::uint8_t> code;
    std::uint32_t ecx = 0;
};

// The clocks of a run as the manual counts them, then on each bus of the profile.
std::vector<std::uint64_t> RunClocks(const std::vector<Step>& steps)
{
    sim::ClockCounter counter;
    std::vector<sim::BusTimer> buses;
    for (const sim::NamedBus& bus : sim::ProfileBuses) {
        buses.emplace_back(bus.bus);
    }
    std::vector<std::uint64_t> clocks(1 + buses.size(), 0);
    const auto add = [&](const sim::ExecutedInstruction& done) {
        clocks[0] += done.clocks;
        for (std::size_t bus = 0; bus < buses.size(); ++bus) {
            clocks[1 + bus] += buses[bus].Clocks(done);
        }
    };
    sim::ExecutedInstruction done;
    for (const Step& step : steps) {
        if (counter.Next(sim::DecodeInstruction(step.code.data(), step.code.size()), step.at,
                         step.ecx, &done)) {
            add(done);
        }
    }
    if (counter.Last(&done)) {
        add(done);
    }
    return clocks;
}

// A bus cycle moves 4 bytes on a 386DX, 2 on a 386SX, in 2 clocks with no wait state and 3
// with one; an instruction takes the longer of its execution and the bus cycles it needs that
// the queue does not hold already.
TEST(ClockModel, TimesCodeFetchAndDataOnEachBus)
{
    const std::vector<std::uint8_t> movCxAx = {0x89, 0xC1};
    const std::vector<std::uint8_t> pushEax = {0x66, 0x50};
    const std::vector<std::uint8_t> movEaxImm = {0x66, 0xB8, 1, 2, 3, 4};
    const std::vector<std::uint8_t> movEcxImm = {0x66, 0xB9, 1, 2, 3, 4};
    const struct {
        const char* what;
        std::vector<Step> steps;
        // the manual's, 386DX 0 ws, 386DX 1 ws, 386SX 0 ws, 386SX 1 ws
        std::vector<std::uint64_t> clocks;
    } cases[] = {
        {"four register moves: 8 bytes of code, fetched as the queue runs dry",
         {{0x100, movCxAx}, {0x102, movCxAx}, {0x104, movCxAx}, {0x106, movCxAx}},
         {8, 8, 9, 8, 12}},
        {"four 32-bit pushes: a write of 4 bytes is two cycles on a 16-bit bus",
         {{0x100, pushEax}, {0x102, pushEax}, {0x104, pushEax}, {0x106, pushEax}},
         {8, 12, 18, 24, 36}},
        {"two 6-byte moves: their fetch is longer than their execution",
         {{0x100, movEaxImm}, {0x106, movEcxImm}},
         {4, 6, 9, 12, 18}},
        {"the same behind a divide, whose clocks fetch them ahead",
         {{0x100, {0x66, 0xF7, 0xF1}}, {0x103, movEaxImm}, {0x109, movEcxImm}},
         {42, 42, 42, 42, 42}},
        {"the same behind a jump to an odd address: the fetch starts again at the cycle that holds it",
         {{0x100, {0xEB, 0x11}}, {0x113, movEaxImm}, {0x119, movEcxImm}},
         {14, 14, 15, 16, 24}},
        {"rep movsb of 10 bytes: 20 transfers; with a wait state the bus is the longer",
         {{0x100, {0xF3, 0xA4}, 10}, {0x102, movCxAx, 0}},
         {47, 47, 65, 47, 66}},
        {"rep movsd of 10 doublewords: 20 transfers of 4 bytes",
         {{0x100, {0x66, 0xF3, 0xA5}, 10}, {0x103, movCxAx, 0}},
         {47, 47, 66, 86, 129}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunClocks(c.steps), c.clocks) << c.what;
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
    const std::string profile = Profile({"--keys", "none,disp,up,set,set,right,up"}, &trace);
    const auto rows = PassRows(profile);
    const auto traced = TracedPasses(trace);
    const auto functionSums = FunctionInstructionsByPass(profile);
    // Start-up, seven passes of the script, and the [menu] pass that ends it.
    ASSERT_EQ(rows.size(), 9u);
    ASSERT_EQ(traced.size(), rows.size());
    for (std::size_t pass = 0; pass < rows.size(); ++pass) {
        const auto& row = rows[pass];
        ASSERT_EQ(row.size(), 16u) << profile;
        const std::uint64_t instructions = std::stoull(row[2]);
        EXPECT_GT(instructions, 0u) << "pass " << pass;
        EXPECT_GE(std::stoull(row[3]), 2 * instructions) << "pass " << pass << ": clocks";
        // Every instruction the emulator counted lands in one function of the map.
        EXPECT_EQ(functionSums.at(static_cast<unsigned>(pass)), instructions) << "pass " << pass;
        EXPECT_EQ(std::stoull(row[4]), traced[pass].hostCalls) << "pass " << pass;
        // DOS's calls in the trace, and besides them only the transfer area and the exit.
        const std::uint64_t dos = std::stoull(row[6]);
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
    EXPECT_GE(DosFunctionCalls(rows[2][7], "4E"), 2u) << rows[2][7];
    EXPECT_EQ(DosFunctionCalls(rows[8][7], "4C"), 1u);
}

// A program of its own through lumivard-x86: its bytes and what the emulator's count register
// says of its string instructions.
TEST(X86Profile, CountsWhatAProgramOfItsOwnExecutes)
{
    const test::TempFolder folder("lumivard-profile-program");
    const std::string program = {
        '\xB0', '\x00',                        // mov al, 0
        '\xB9', '\x0A', '\x00',                // mov cx, 10
        '\xBF', '\x00', '\x04',                // mov di, 400h
        '\xF3', '\xAA',                        // rep stosb: 10 bytes
        '\xB9', '\x07', '\x00',                // mov cx, 7
        '\xBE', '\x00', '\x04',                // mov si, 400h
        '\xBF', '\x00', '\x05',                // mov di, 500h
        '\xF3', '\xA4',                        // rep movsb: 7 bytes
        '\xC6', '\x06', '\x02', '\x05', '\xFF',  // mov byte [502h], 0FFh
        '\xB9', '\x06', '\x00',                // mov cx, 6
        '\xBE', '\x00', '\x04',                // mov si, 400h
        '\xBF', '\x00', '\x05',                // mov di, 500h
        '\xF3', '\xA6',                        // repe cmpsb: stops at the 3rd byte
        '\xB8', '\x00', '\x4C',                // mov ax, 4C00h
        '\xCD', '\x21',                        // int 21h
    };
    folder.Write("own.com", program);
    folder.Write("own.map",
                 "     100      100        0     1                 _start\n"
                 "    ff00     ff00        0     1                 HeapAllocate\n"
                 "    ff01     ff01        0     1                 HeapRelease\n");
    const std::string profile =
        Profile({"--keys", "none", "--program", (folder.Path() / "own.com").string()});
    const auto rows = PassRows(profile);
    ASSERT_EQ(rows.size(), 1u) << profile;
    const auto& row = rows[0];
    ASSERT_EQ(row.size(), 16u) << profile;
    EXPECT_EQ(row[2], "15") << "instructions";
    EXPECT_EQ(row[3], "179") << "the manual's clocks: 2+2+2+(5+5x10)+6+(5+4x7)+2+6+(5+9x3)+2+37";
    EXPECT_EQ(row[8], std::to_string(program.size())) << "code bytes";
    EXPECT_EQ(row[9], "3") << "prefix bytes";
    EXPECT_EQ(row[10], "20") << "REP elements";
    EXPECT_EQ(row[11], "41") << "data bytes: 10, 2x7, 1, 2x3 and the interrupt's 10";
}

TEST(X86Profile, TheProgramKeepsItsGoalsOnTheCamera)
{
    const test::TempFolder cards("lumivard-profile-cards");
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
    ASSERT_GE(calculator.size(), 6u);
    ASSERT_GE(browser.size(), 4u);
    ASSERT_GE(reversed.size(), 3u);
    const auto instructions = [](const std::vector<std::string>& row) { return std::stoull(row[2]); };
    const auto dosCalls = [](const std::vector<std::string>& row) { return std::stoull(row[6]); };

    EXPECT_LE(instructions(calculator[0]) + instructions(calculator[1]), 22000u) << "start-up";
    EXPECT_LE(instructions(calculator[4]), 22000u) << "distance up";
    EXPECT_LE(instructions(calculator[5]), 22000u) << "distance down";
    EXPECT_LE(instructions(browser[3]), 25000u) << "a browser step";
    EXPECT_LE(instructions(browser[2]), 35000u) << "[disp], numbers rising with the folders";
    EXPECT_LE(instructions(reversed[2]), 37500u) << "[disp], numbers falling with the folders";
    EXPECT_LE(dosCalls(browser[2]), 300u);
    EXPECT_LE(dosCalls(reversed[2]), 300u);
}

// The drawing texts of a trace that show a shot's values.
std::vector<std::string> ShownValues(const std::string& trace)
{
    std::vector<std::string> shown;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("HostDrawText", 0) == 0 && line.find("\"f=") != std::string::npos) {
            shown.push_back(line);
        }
    }
    return shown;
}

// Each real camera photo with the camera's layout, alone on a card, against its bare twin: the
// card maker's photo with the values that the program shows for the real one.
TEST(X86Profile, ReadsARealCameraPhotoAtLittleMoreThanItsBareTwin)
{
    const struct {
        const char* file;
        const char* shot;  // as the program shows it: the Fujifilm file's distance is none
    } photos[] = {
        {"canon-ixus.jpg", "10.81,4.0,0"},
        {"canon-sd300.jpg", "5.80,2.8,100"},
        {"fujifilm-mx1700.jpg", "9.90,7.0,0"},
    };
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.file);
        const test::TempFolder cards("lumivard-profile-twins");
        const fs::path real = cards.Path() / "real";
        const fs::path twin = cards.Path() / "twin";
        fs::create_directories(real / "DCIM" / "100CANON");
        fs::copy_file(fs::path(LUMIVARD_SAMPLES_DIR) / photo.file, real / "DCIM" / "100CANON" / "IMG_0001.JPG");
        const test::CommandOutcome made = test::RunCommand(LUMIVARD_MAKE_CARD, {twin.string(), "--shot", photo.shot});
        ASSERT_EQ(made.status, 0) << made.err;
        std::string realTrace;
        std::string twinTrace;
        const auto realRows = PassRows(Profile({"--card", real.string(), "--keys", "none,disp"}, &realTrace));
        const auto twinRows = PassRows(Profile({"--card", twin.string(), "--keys", "none,disp"}, &twinTrace));
        ASSERT_GE(realRows.size(), 3u);
        ASSERT_EQ(realRows.size(), twinRows.size());
        ASSERT_EQ(ShownValues(realTrace).size(), 2u) << "the calculator's and the browser's";
        EXPECT_EQ(ShownValues(realTrace), ShownValues(twinTrace));
        // [disp]: the same scan, list and drawing on both cards; only the read differs.
        EXPECT_LE(std::stoll(realRows[2][2]) - std::stoll(twinRows[2][2]), 1000);
    }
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
