/*
 * Checks ErrorReportText, which turns a keyed archive (or list) of archived error records into
 * report text, and the LocalizedFormat it formats with. The localize stub returns real formats for
 * the error and hidden-count keys, and "<key>" for every other key, so each expected string shows
 * which key produced each line. The tests cover the 300-error display limit with a count of the
 * rest, engine codes that end the listing, the special lines for runner records, and how missing,
 * empty, damaged or FIFO report files are turned into states without blocking.
 */
#include "setup/core/ErrorReportText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/KeyedArchiver.h"
#include "setup/core/LocalizedFormat.h"
#include "support/ScratchFolder.h"

namespace {

using platform::ErrorRecord;
using setup::ErrorReportText;
using setup::LocalizedFormat;

// One fixed date is used both as the display time and as record times, so time texts can be
// written as kNow.description().
const platform::Date kNow(800000000.0);

// Texts of a table, so that the tests see which key each line came from.
std::string localize(std::string_view key) {
    if (key == ErrorReportText::kHiddenErrorsFormatKey) {
        return "%ld hidden\n";
    }
    if (key == ErrorReportText::kErrorFormatKey) {
        // Two %@ slots: the error's reason, then its file path, giving lines like "denied 3 at
        // /f3".
        return "%@ at %@";
    }
    return "<" + std::string(key) + ">";
}

// POSIX error 13 whose reason and path carry the index, so each report line can be traced to its
// record.
platform::Value posixError(int index) {
    ErrorRecord error{"NSPOSIXErrorDomain", 13, {}};
    error.userInfo.set("NSLocalizedFailureReason", "denied " + std::to_string(index));
    error.userInfo.set("NSFilePath", "/f" + std::to_string(index));
    return error.archived();
}

// An error in the copy engine's domain with a time stamp; the caller's code decides whether it is
// a cancel or a listing-ending error.
platform::Value engineError(std::int64_t code) {
    return ErrorRecord{"CloneCopyUtilErrorDomain", code, {{"OSL4TimeKey", kNow}}}.archived();
}

platform::Data archive(platform::Array errors) {
    // Dereferences without checking, so archiving is expected to succeed for these values.
    return *platform::KeyedArchiver::archivedData(platform::Value(std::move(errors)));
}

// Each listed error ends with a newline, so counting them counts lines.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Exactly 300 errors are all shown with no hidden line; 450 still show 300, and a blank line then
// the hidden format carry the count of 150 left out, so the 301st error ("denied 300") never
// appears.
TEST(ErrorReportTextTest, ThreeHundredErrorsAreAllShownAndMoreAreCounted) {
    platform::Array errors;
    for (int i = 0; i < 300; ++i) {
        errors.push_back(posixError(i));
    }
    auto report = ErrorReportText::fromData(archive(errors), localize, kNow);
    EXPECT_EQ(report.state, ErrorReportText::State::Listed);
    EXPECT_EQ(report.shownErrors, 300u);
    EXPECT_EQ(report.hiddenErrors, 0u);
    EXPECT_EQ(lineCount(report.text), 300u);
    EXPECT_EQ(report.text.find("hidden"), std::string::npos);

    for (int i = 300; i < 450; ++i) {
        errors.push_back(posixError(i));
    }
    report = ErrorReportText::fromData(archive(errors), localize, kNow);
    EXPECT_EQ(report.shownErrors, 300u);
    EXPECT_EQ(report.hiddenErrors, 150u);
    EXPECT_NE(report.text.find("denied 299 at /f299\n\n150 hidden\n"), std::string::npos);
    EXPECT_EQ(report.text.find("denied 300"), std::string::npos);
}

TEST(ErrorReportTextTest, CancelIsALineButLostOrFullDestinationEndsTheListing) {
    // Engine code 5 becomes a cancel line and the listing goes on; codes 6 and 8 add their own
    // line and stop, so posixError(2) is dropped and three errors are shown. The stopping line
    // ends the text without a trailing newline.
    for (std::int64_t stopping : {6, 8}) {
        auto report = ErrorReportText::fromErrors(
            {posixError(1), engineError(5), engineError(stopping), posixError(2)}, localize, kNow);
        const std::string last =
            stopping == 6 ? "<code 6 destination unmounted>" : "<code 8 destination is full.>";
        EXPECT_EQ(report.text, "denied 1 at /f1\n<code 5 user cancels>\n" + last);
        EXPECT_TRUE(report.stopped);
        EXPECT_EQ(report.shownErrors, 3u);
    }
    // Code 5 of another domain is an ordinary error.
    auto other = ErrorReportText::fromErrors({ErrorRecord{"NSPOSIXErrorDomain", 6, {}}.archived()},
                                             localize, kNow);
    // Code 6 outside the engine domain does not stop the listing and is shown with the generic
    // "Error Domain=... Code=..." description.
    EXPECT_FALSE(other.stopped);
    EXPECT_NE(other.text.find("Error Domain=NSPOSIXErrorDomain Code=6"), std::string::npos);
}

TEST(ErrorReportTextTest, LinesOfTheRunnersRecords) {
    // The run's header record names both volumes, shown at the time of display.
    auto header = ErrorRecord{"CloneCopyUtilActionInfosDomain",
                              1,
                              {{"srcPath", "/nonexistent/Source"}, {"dstPath", "/nonexistent/B"}}};
    // What the engine writes: the constant names as keys, a more-info text, a time.
    ErrorRecord item{"NSPOSIXErrorDomain", 2, {}};
    item.userInfo.set("NSFilePathErrorKey", "/Volumes/B/x");
    item.userInfo.set("NSLocalizedDescriptionKey", "No such file or directory");
    item.userInfo.set("OSL4TimeKey", kNow);
    item.userInfo.set("OSL4MoreInfosKey", "copy data");
    // An underlying error object stands for a missing reason.
    ErrorRecord wrapped{"NSCocoaErrorDomain", 4, {}};
    wrapped.userInfo.set("NSUnderlyingError", ErrorRecord{"NSPOSIXErrorDomain", 5, {}}.archived());
    wrapped.userInfo.set("NSFilePath", "/y");

    // The header record becomes a time-stamped "Error while copying source to destination" line.
    // The engine item gives "time: description at path (more info)". The wrapped error has no
    // reason, so its underlying error's generic description is shown with the outer record's path.
    auto report = ErrorReportText::fromErrors(
        {header.archived(), item.archived(), wrapped.archived()}, localize, kNow);
    EXPECT_EQ(report.text,
              kNow.description() + " Error while copying /nonexistent/Source to /nonexistent/B\n" +
                  kNow.description() + ": No such file or directory at /Volumes/B/x (copy data)\n" +
                  "Error Domain=NSPOSIXErrorDomain Code=5 \"The operation couldn't be completed. "
                  "(NSPOSIXErrorDomain error 5.)\" at /y\n");
}

// A missing file gives the Empty state and an empty file gives empty text. Bytes that merely start
// like a binary plist, an archive of something other than an error list, and a truncated report
// all give Unreadable, whose text is the unreadable key through localize.
TEST(ErrorReportTextTest, DamagedMissingOrEmptyReportsNeverCrash) {
    testsupport::ScratchFolder folder;
    const std::string path = folder.path() + "/LatestErrors.osl4errors";
    EXPECT_EQ(ErrorReportText::fromFile(path, localize, kNow).state, ErrorReportText::State::Empty);
    std::ofstream(path).close();
    EXPECT_EQ(ErrorReportText::fromFile(path, localize, kNow).text, "");

    std::ofstream(path) << "bplist00 this is not a report";
    auto damaged = ErrorReportText::fromFile(path, localize, kNow);
    EXPECT_EQ(damaged.state, ErrorReportText::State::Unreadable);
    EXPECT_EQ(damaged.text, "<Error report unreadable>");

    // A keyed archive of something else than a list of errors.
    auto bytes = *platform::KeyedArchiver::archivedData(platform::Value("just text"));
    EXPECT_EQ(ErrorReportText::fromData(bytes, localize, kNow).state,
              ErrorReportText::State::Unreadable);
    // A truncated real report.
    auto report = archive({posixError(1), posixError(2)});
    // Cutting the bytes in half breaks the archive's structure while keeping a real header.
    report.resize(report.size() / 2);
    EXPECT_EQ(ErrorReportText::fromData(report, localize, kNow).state,
              ErrorReportText::State::Unreadable);
    // A FIFO in the report's place is not waited on.
    const std::string fifo = folder.path() + "/fifo.osl4errors";
    // Opening a FIFO for reading would block until a writer came; this checks that fromFile
    // refuses it instead of hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ErrorReportText::fromFile(fifo, localize, kNow).state,
              ErrorReportText::State::Unreadable);
    // Entries that are no errors are skipped.
    auto mixed = ErrorReportText::fromErrors({platform::Value(3), posixError(7)}, localize, kNow);
    EXPECT_EQ(mixed.text, "denied 7 at /f7\n");
}

// %@ takes arguments in order, %n$@ picks argument n, %ld is filled from a string like %@, and %%
// gives a percent sign.
TEST(LocalizedFormatTest, FillsSequentialAndPositionalConversions) {
    EXPECT_EQ(LocalizedFormat::format("%@ to %@", {"A", "B"}), "A to B");
    EXPECT_EQ(LocalizedFormat::format("%2$@ depuis %1$@", {"A", "B"}), "B depuis A");
    EXPECT_EQ(LocalizedFormat::format("%ld errors, 100%%", {"150"}), "150 errors, 100%");
    // The inserted "%@" is not scanned again, and the second slot, which has no argument, becomes
    // empty.
    EXPECT_EQ(LocalizedFormat::format("%@ and %@", {"%@"}), "%@ and ");
    // A percent sign that starts no known conversion, including a lone one at the end, is copied
    // as written.
    EXPECT_EQ(LocalizedFormat::format("50% off %", {}), "50% off %");
}

}  // namespace
