#include "app/browser.h"

#include <cstring>

#include "app/dof_view.h"
#include "app/photo_names.h"
#include "exif/exif_reader.h"
#include "host/display.h"
#include "host/shapes.h"
#include "host/text.h"
#include "platform/dos.h"

namespace {

constexpr std::uint8_t LastListRow = ListRows - 1;

// Character positions of the digits in PhotoPathTemplate.
constexpr std::uint8_t FolderDigitsAt = 8;
constexpr std::uint8_t FolderPathLength = 16;  // "d:\DCIM\000CANON"
constexpr std::uint8_t ImageDigitsAt = 21;

constexpr DiagramLayout BrowserDiagram = {120, 100, 595, 370, 283, 185, 422, 469, 266400};
constexpr ResultLayout BrowserResults = {{6, 2}, {6, 3}, {6, 4}, {16, 5}, {6, 6}, 0};

// The number that `Count` decimal digits of a name stand for; false when one is not a digit,
// since such a name could not be written back into a path. The scan reads 250 names, so the
// digits are taken as the bytes of one 32-bit word, the first lowest, led by '0's up to four:
// each byte is a digit when its high nibble is 3 and stays 3 with 6 added (once the first test
// holds, every byte lies below 40h, so no byte carries into the next). Then every byte less 30h
// is a digit's value, and two multiplications pair them up: 10 x each byte plus the next
// leaves 10 a + b in byte 0 and 10 c + d in byte 2, and one more makes 100 x (10 a + b) +
// 10 c + d of them.
template <std::uint8_t Count>
bool ReadDigits(const char* digits, std::uint16_t* number)
{
    static_assert(Count >= 1 && Count <= 4, "four digits at most, one byte each of a 32-bit word");
    constexpr std::uint32_t leadingZeros = Count == 4 ? 0 : 0x30303030u >> (8 * Count);
    const auto byte = [digits](std::uint8_t i) -> std::uint32_t {
        return i < Count ? static_cast<unsigned char>(digits[i]) : 0u;
    };
    const std::uint32_t word =
        (byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24) << (8 * (4 - Count)) | leadingZeros;
    if ((word & 0xF0F0F0F0u) != 0x30303030u || ((word + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u) {
        return false;
    }
    std::uint32_t values = word & 0x0F0F0F0Fu;
    values = values * 10 + (values >> 8);
    // (p + q x 10000h) x 640001h holds 100 p + q in its bits 16 to 31.
    *number = static_cast<std::uint16_t>(((values & 0x00FF00FFu) * 0x00640001u) >> 16);
    return true;
}

void WriteDigits(char* digits, std::uint8_t count, std::uint16_t number)
{
    for (std::uint8_t i = count; i-- > 0;) {
        digits[i] = static_cast<char>('0' + number % 10);
        number = static_cast<std::uint16_t>(number / 10);
    }
}

void ScanFolder(AppState& state, std::uint16_t folder)
{
    // Counted here and stored once: the list's count is the state's, which each search call
    // would otherwise make the compiler read and write again.
    std::uint8_t count = state.photoCount;
    DosFindBlock found;
    for (std::uint16_t result = DosFindFirst(PhotoNamePattern, 0, &found); result == 0;
         result = DosFindNext(&found)) {
        std::uint16_t imageNumber = 0;
        if (!ReadDigits<ImageNumberDigits>(found.name + ImageNumberAt, &imageNumber)) {
            continue;
        }
        if (count < MaxPhotoCount) {
            state.PhotoList[count] = PhotoEntry{folder, imageNumber};
            ++count;
        }
    }
    state.photoCount = count;
}

// The sort's order: by image number only, as unsigned numbers.
bool Before(const PhotoEntry& a, const PhotoEntry& b)
{
    return a.imageNumber < b.imageNumber;
}

// Puts [first, last) in order, each entry moving down past those with greater image numbers
// only, so that equal numbers keep their order.
void InsertionSort(PhotoEntry* first, PhotoEntry* last)
{
    for (PhotoEntry* next = first + 1; next < last; ++next) {
        if (!Before(*next, *(next - 1))) {
            continue;
        }
        const PhotoEntry moving = *next;
        PhotoEntry* at = next;
        do {
            *at = *(at - 1);
            --at;
        } while (at > first && Before(moving, *(at - 1)));
        *at = moving;
    }
}

constexpr std::uint16_t SortBlock = 16;

// Exchanges the `count` entries from `a` on with those from `b` on (the ranges do not overlap).
void SwapRanges(PhotoEntry* a, PhotoEntry* b, std::ptrdiff_t count)
{
    for (; count > 0; --count) {
        const PhotoEntry kept = *a;
        *a++ = *b;
        *b++ = kept;
    }
}

// Where a rotation lays out its two ranges in their new order before they go back as one: as
// long as the whole list.
PhotoEntry rotationSpace[MaxPhotoCount];

// Swaps the neighbouring ranges [first, middle) and [middle, last), each keeping its order;
// returns where the one that came first now starts. Ranges of a few entries are exchanged entry
// by entry: the shorter range with the end of the longer that lies next to it, which puts it in
// its final place, and what is left is the same task, one range shorter. Longer ones are moved
// as blocks, three copies in all whatever their lengths: a folder's run that goes whole before
// another costs no more than its copies.
PhotoEntry* Rotate(PhotoEntry* first, PhotoEntry* middle, PhotoEntry* last)
{
    constexpr std::ptrdiff_t FewEntries = 8;
    PhotoEntry* const joined = first + (last - middle);
    std::ptrdiff_t left = middle - first;
    std::ptrdiff_t right = last - middle;
    if (left != 0 && right != 0 && left + right >= FewEntries) {
        std::memcpy(rotationSpace, middle, static_cast<std::size_t>(right) * sizeof(PhotoEntry));
        std::memcpy(rotationSpace + right, first, static_cast<std::size_t>(left) * sizeof(PhotoEntry));
        std::memcpy(first, rotationSpace, static_cast<std::size_t>(left + right) * sizeof(PhotoEntry));
        return joined;
    }
    while (left != 0 && right != 0) {
        if (left <= right) {
            SwapRanges(first, middle, left);
            first += left;
            middle += left;
            right -= left;
        } else {
            SwapRanges(middle - right, middle, right);
            middle -= right;
            left -= right;
        }
    }
    return joined;
}

// The first entry of the sorted range whose image number is not below `entry`'s, or above it.
PhotoEntry* FirstNotBefore(PhotoEntry* first, PhotoEntry* last, const PhotoEntry& entry)
{
    while (first < last) {
        PhotoEntry* const half = first + (last - first) / 2;
        if (Before(*half, entry)) {
            first = half + 1;
        } else {
            last = half;
        }
    }
    return first;
}

PhotoEntry* FirstAfter(PhotoEntry* first, PhotoEntry* last, const PhotoEntry& entry)
{
    while (first < last) {
        PhotoEntry* const half = first + (last - first) / 2;
        if (Before(entry, *half)) {
            last = half;
        } else {
            first = half + 1;
        }
    }
    return first;
}

// Merges the sorted neighbouring runs [first, middle) and [middle, last) in place, without a
// buffer. Of equal image numbers the left run's come first, and each run's keep their order,
// so the result is the order that passes of adjacent exchanges give: the scan order among
// equal numbers. Each step splits the longer run in half, finds where its middle entry belongs
// in the other, swaps the two pieces between and merges the two halves that result.
void MergeRuns(PhotoEntry* first, PhotoEntry* middle, PhotoEntry* last)
{
    while (first != middle && middle != last && Before(*middle, *(middle - 1))) {
        if (Before(*(last - 1), *first)) {
            // All of the right run comes before all of the left one.
            Rotate(first, middle, last);
            return;
        }
        PhotoEntry* cutLeft;
        PhotoEntry* cutRight;
        if (middle - first > last - middle) {
            cutLeft = first + (middle - first) / 2;
            cutRight = FirstNotBefore(middle, last, *cutLeft);
        } else {
            cutRight = middle + (last - middle) / 2;
            cutLeft = FirstAfter(first, middle, *cutRight);
        }
        PhotoEntry* const joined = Rotate(cutLeft, middle, cutRight);
        MergeRuns(first, cutLeft, joined);
        first = joined;
        middle = cutRight;
    }
}

bool HasPhoto(const AppState& state, std::uint16_t index)
{
    return index < state.photoCount;
}

}  // namespace

void SelectLastPhoto(AppState& state)
{
    if (state.photoCount == 0) {
        return;
    }
    if (state.photoCount < ListRows) {
        state.listCursor = static_cast<std::uint8_t>(state.photoCount - 1);
    } else {
        state.listCursor = LastListRow;
        state.listTop = static_cast<std::uint8_t>(state.photoCount - ListRows);
    }
}

void SortPhotoList(AppState& state)
{
    // Blocks of SortBlock photos put in order by insertion, then neighbouring runs of twice,
    // four times, ... that length merged pairwise, all in place.
    PhotoEntry* const list = state.PhotoList;
    const std::uint16_t count = state.photoCount;
    for (std::uint16_t start = 0; start < count; start = static_cast<std::uint16_t>(start + SortBlock)) {
        InsertionSort(list + start, list + (count - start > SortBlock ? start + SortBlock : count));
    }
    for (std::uint16_t width = SortBlock; width < count; width = static_cast<std::uint16_t>(2 * width)) {
        for (std::uint16_t start = 0; count - start > width;
             start = static_cast<std::uint16_t>(start + 2 * width)) {
            const std::uint16_t end = count - start > 2 * width
                                          ? static_cast<std::uint16_t>(start + 2 * width)
                                          : count;
            MergeRuns(list + start, list + start + width, list + end);
        }
    }
}

void ScanCard(AppState& state)
{
    DosSetDrive(DosDriveD);
    DosChangeDir(PhotoFoldersPath);
    state.photoCount = 0;
    std::uint16_t FolderList[MaxFolderCount];
    std::uint8_t folderCount = 0;

    DosFindBlock found;
    for (std::uint16_t result = DosFindFirst(PhotoFolderPattern, DosAttributeDirectory, &found); result == 0;
         result = DosFindNext(&found)) {
        // The search also finds plain files of that name; only a folder holds photos.
        std::uint16_t folder = 0;
        if ((found.attribute & DosAttributeDirectory) == 0 ||
            !ReadDigits<FolderNumberDigits>(found.name + FolderNumberAt, &folder)) {
            continue;
        }
        if (folderCount < MaxFolderCount) {
            FolderList[folderCount++] = folder;
        }
    }

    char* const path = state.PhotoPathTemplate;
    for (std::uint8_t i = 0; i < folderCount; ++i) {
        WriteDigits(path + FolderDigitsAt, 3, FolderList[i]);
        path[FolderPathLength] = '\0';
        const std::uint16_t entered = DosChangeDir(path);
        path[FolderPathLength] = '\\';
        // A folder that cannot be entered would have the search list the folder before it.
        if (entered == 0) {
            ScanFolder(state, FolderList[i]);
        }
    }

    SortPhotoList(state);
    // After the card lost photos, a window left beyond the end of the list starts at the top.
    if (state.photoCount < ListRows) {
        state.listTop = 0;
    }
    SelectLastPhoto(state);
    state.rescanPending = 0;
}

void BuildPhotoPath(AppState& state, const PhotoEntry& entry)
{
    WriteDigits(state.PhotoPathTemplate + ImageDigitsAt, 4, entry.imageNumber);
    WriteDigits(state.PhotoPathTemplate + FolderDigitsAt, 3, entry.folder);
}

void BrowserKeyStep(std::uint32_t eventWord, AppState& state)
{
    if ((eventWord & KeyUp) != 0) {
        if (state.listCursor > 0) {
            --state.listCursor;
        } else if (state.listTop > 0) {
            --state.listTop;
        } else {
            SelectLastPhoto(state);
        }
        state.redrawPending = 1;
    }
    if ((eventWord & KeyDown) != 0) {
        const auto highlighted = static_cast<std::int16_t>(state.listTop + state.listCursor);
        if (highlighted < static_cast<std::int16_t>(state.photoCount - 1)) {
            if (state.listCursor < LastListRow) {
                ++state.listCursor;
            } else {
                ++state.listTop;
            }
        } else {
            state.listCursor = 0;
            state.listTop = 0;
        }
        state.redrawPending = 1;
    }
}

void DrawBrowser(AppState& state)
{
    if (state.rescanPending != 0) {
        ScanCard(state);
    }
    ClearScreen(ColourScreenBackground, 0);
    SetTextCell(0, 0);
    for (std::uint8_t row = 0; row < ListRows; ++row) {
        const auto index = static_cast<std::uint16_t>(state.listTop + row);
        // Rows past the last photo stay empty.
        if (!HasPhoto(state, index)) {
            SetTextCell(0, static_cast<std::uint16_t>(row + 1));
            continue;
        }
        const std::uint16_t colour = row == state.listCursor ? ColourRed : ColourLight;
        ScreenPrint(0, colour, ColourTextBackground, " %u\n", state.PhotoList[index].imageNumber);
    }

    SetTextCell(5, 0);
    const auto highlighted = static_cast<std::uint16_t>(state.listTop + state.listCursor);
    if (HasPhoto(state, highlighted)) {
        BuildPhotoPath(state, state.PhotoList[highlighted]);
        ScreenPrint(0, ColourLight, ColourTextBackground, " %s\n", state.PhotoPathTemplate);
        ReadExifShot(state.PhotoPathTemplate);
    } else {
        ScreenPrint(0, ColourLight, ColourTextBackground, " no photos\n");
    }

    const ShotSettings settings{exifShot.focalLength, exifShot.fNumber, exifShot.subjectDistance};
    state.distanceCm = settings.distanceCm;
    const DofResult result = DrawDofDiagram(BrowserDiagram, settings, state.profile.cocUnits);
    PrintDofResults(BrowserResults, result, settings.distanceCm);

    if (state.profile.demoMode != 0) {
        SetTextCell(17, 2);
        ScreenPrint(0, ColourRed, ColourTextBackground, "DEMO");
    }
    SetTextCell(6, 1);
    ScreenPrint(1, ColourLight, ColourTextBackground, "f=%u.%.2umm F/%u.%.1u %2u.%.2um",
                settings.focalLength / 100u, settings.focalLength % 100u, settings.fNumber / 10u,
                settings.fNumber % 10u, settings.distanceCm / 100u, settings.distanceCm % 100u);
    state.redrawPending = 0;
}
