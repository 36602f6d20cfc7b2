#include "testkit/harness.h"

#include <stdexcept>

#include "app/main_loop.h"
#include "platform/display.h"
#include "testkit/temp_folder.h"

namespace test {

const firmware::GlyphTable& TestGlyphs()
{
    return firmware::BuiltInGlyphs;
}

std::string TextCell(unsigned column, unsigned row)
{
    return "HostDrawText " + std::to_string(TextCellWidth * column) + ' ' + std::to_string(TextCellHeight * row);
}

bool IsAngleDot(const std::string& line)
{
    const std::string tail = " 3 3 0 7";
    return line.rfind("HostFillRect ", 0) == 0 && line.size() > tail.size() &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> AngleDots(const std::vector<std::string>& lines)
{
    std::vector<std::string> dots;
    for (const std::string& line : lines) {
        if (IsAngleDot(line)) {
            dots.push_back(line);
        }
    }
    return dots;
}

std::filesystem::path EmptyCardFolder()
{
    static const TempFolder folder("lumivard-empty-card");
    return folder.Path();
}

std::vector<sim::ScriptPass> Keys(const std::string& script)
{
    std::vector<sim::ScriptPass> passes;
    std::string error;
    if (!sim::ParseKeyScript(script, &passes, &error)) {
        throw std::invalid_argument("bad key script in a test: " + error);
    }
    return passes;
}

Harness::Harness(sim::FirmwareSettings firmware, std::filesystem::path card, bool traced)
    : camera_(sim::CameraSettings{firmware, std::move(card)}, input_,
                                     TestGlyphs(), traced ? &trace_ : nullptr)
{
    input_.script.emplace(std::vector<sim::ScriptPass>{});
}

int Harness::RunProgram(const std::string& keys)
{
    input_.script.emplace(Keys(keys));
    input_.script->Attach(camera_.firmware());
    return camera_.Run();
}

void Harness::StartUp()
{
    firmwareScope_.emplace(camera_.firmware());
    cardScope_.emplace(camera_.card());
    heapScope_.emplace(camera_.heap());
    ::StartUp();
    trace_.Clear();
}

std::vector<std::string> Harness::LinesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : trace_.Lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

}  // namespace test
