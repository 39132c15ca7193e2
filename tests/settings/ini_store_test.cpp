// The in-memory INI store: reading and writing rules, case rules, files.

#include "settings/ini_store.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_images.h"

namespace pimo::settings {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The input mixes a byte-order mark, CRLF and LF line ends, padding around names, a comment, a
// blank line, a line without "=", a key before any section and a second spelling of PIMO. The
// expected text shows the mark, the stray key, the comment and the blank line dropped, padding
// trimmed, the later [pimo] lines merged into the first PIMO section, LF endings throughout, and
// one blank line after each section.
TEST(IniStoreTest, RoundTripKeepsUnknownSectionsKeysAndOrder) {
    IniStore store;
    store.SetText(
        "\xEF\xBB\xBF"
        "stray=before any section\r\n"
        "  [PIMO]  \r\n"
        "; a comment that is dropped\r\n"
        "JPEGQuality = 80\r\n"
        "\r\n"
        "  Unknown Key =  some value  \r\n"
        "a line without equals\r\n"
        "Path=C:\\x=y\r\n"
        "[Plugins]\n"
        "Zeta=1\n"
        "Alpha=2\n"
        "[pimo]\n"
        "Later=3\n");
    // Known keys are rewritten in place, new ones go to the end.
    store.WriteInteger("PIMO", "JPEGQuality", 75);
    // GIFInterlaced is new, so it is placed after Later=3, the last line of the merged PIMO
    // section; Batch is a new section, so it is appended after Plugins.
    store.WriteBool("PIMO", "GIFInterlaced", true);
    store.WriteString("Batch", "OutputPath", "/tmp/out");

    EXPECT_EQ(store.Text(),
              "[PIMO]\n"
              "JPEGQuality=75\n"
              "Unknown Key=some value\n"
              "a line without equals\n"
              "Path=C:\\x=y\n"
              "Later=3\n"
              "GIFInterlaced=1\n"
              "\n"
              "[Plugins]\n"
              "Zeta=1\n"
              "Alpha=2\n"
              "\n"
              "[Batch]\n"
              "OutputPath=/tmp/out\n"
              "\n");
    // The value is split at the first "=" only.
    EXPECT_EQ(store.ReadString("PIMO", "Path", ""), "C:\\x=y");

    // What is written reads back to the same store.
    IniStore again;
    // Parsing the store's own output and writing it again must give identical text, so the written
    // form reads back without change.
    again.SetText(store.Text());
    EXPECT_EQ(again.Text(), store.Text());
}

TEST(IniStoreTest, SectionsAndKeysMatchWithoutRegardToCase) {
    IniStore store;
    store.SetText("[Pimo]\nJpegQuality=60\n[Tools]\nfilename=a.exe\n");
    // Section and key lookups both ignore case: "PIMO"/"JPEGQUALITY" find "[Pimo]"/"JpegQuality".
    EXPECT_EQ(store.ReadInteger("PIMO", "JPEGQUALITY", 0), 60);
    EXPECT_EQ(store.ReadString("tools", "FileName", ""), "a.exe");
    EXPECT_TRUE(store.SectionExists("TOOLS"));
    EXPECT_TRUE(store.ValueExists("pimo", "jpegquality"));
    // Only whole key names match; a prefix of a stored key is not found.
    EXPECT_FALSE(store.ValueExists("pimo", "JPEGQualit"));

    // Writing under another spelling keeps the first spelling and place.
    store.WriteInteger("PIMO", "JPEGQuality", 90);
    // The expected text keeps the stored spellings "Pimo", "JpegQuality", "Tools" and "filename",
    // not the spellings passed to the writes.
    store.WriteString("TOOLS", "FILENAME", "b.exe");
    EXPECT_EQ(store.Text(), "[Pimo]\nJpegQuality=90\n\n[Tools]\nfilename=b.exe\n\n");
    // Section names come back as spelled in the text and in file order.
    EXPECT_EQ(store.ReadSections(), (std::vector<std::string>{"Pimo", "Tools"}));
}

TEST(IniStoreTest, FirstOfRepeatedKeysIsReadAndWritten) {
    IniStore store;
    store.SetText("[A]\nk=1\nK=2\n");
    // With "k" and "K" both present, a case-blind lookup stops at the first, so the value is 1,
    // not 2.
    EXPECT_EQ(store.ReadInteger("a", "k", 0), 1);
    store.WriteInteger("A", "k", 5);
    EXPECT_EQ(store.Text(), "[A]\nk=5\nK=2\n\n");
    // Deleting "K" removes both "k=5" and "K=2", as the expected text shows. The emptied section
    // header stays.
    store.DeleteKey("a", "K");
    EXPECT_EQ(store.Text(), "[A]\n\n");
}

TEST(IniStoreTest, MissingOrUnparsableValuesGiveTheDefault) {
    IniStore store;
    store.SetText("[S]\nnumber=12abc\nflag=yes\nratio=1.5.2\nday=31/02/2024\nempty=\n");
    // "12abc" gives the default rather than a partial 12: trailing text makes the whole value
    // unparsable.
    EXPECT_EQ(store.ReadInteger("S", "number", 7), 7);
    EXPECT_EQ(store.ReadInteger("S", "empty", 8), 8);
    EXPECT_EQ(store.ReadInteger("S", "missing", 9), 9);
    EXPECT_EQ(store.ReadInteger("Nope", "number", 10), 10);
    // "yes" is not a recognised boolean: each call returns whatever default it was given.
    EXPECT_TRUE(store.ReadBool("S", "flag", true));
    EXPECT_FALSE(store.ReadBool("S", "flag", false));
    // A second decimal point makes the float unparsable. The day value does not parse as a date
    // either, so both give their defaults.
    EXPECT_DOUBLE_EQ(store.ReadFloat("S", "ratio", 2.5), 2.5);
    EXPECT_DOUBLE_EQ(store.ReadDate("S", "day", 3.0), 3.0);
    EXPECT_EQ(store.ReadString("S", "empty", "x"), "");
    EXPECT_EQ(store.ReadString("S", "missing", "x"), "x");
}

TEST(IniStoreTest, TypedValuesAreWrittenInTheirForms) {
    // This locale uses "," as the decimal separator and "dd.MM.yyyy" as the date form. So 0.25 is
    // written "0,25", booleans as 1 and 0, and the date with its day only. The .75 of a day is
    // lost on writing, so the read gives 45306.0.
    IniStore store(IniLocale{",", "dd.MM.yyyy"});
    store.WriteInteger("S", "i", -42);
    store.WriteBool("S", "t", true);
    store.WriteBool("S", "f", false);
    store.WriteFloat("S", "x", 0.25);
    store.WriteDate("S", "d", 45306.75);  // 15 January 2024, 18:00
    EXPECT_EQ(store.Text(), "[S]\ni=-42\nt=1\nf=0\nx=0,25\nd=15.01.2024\n\n");
    EXPECT_EQ(store.ReadInteger("S", "i", 0), -42);
    EXPECT_TRUE(store.ReadBool("S", "t", false));
    EXPECT_DOUBLE_EQ(store.ReadFloat("S", "x", 0), 0.25);
    // Only the date part is kept.
    EXPECT_DOUBLE_EQ(store.ReadDate("S", "d", 0), 45306.0);
}

// Each refused write throws IniError: a newline in a value or a section name, "=" in a key, an
// empty key, a key beginning with ";", and a date too large to format.
TEST(IniStoreTest, TextsTheFormatCannotHoldAreRefused) {
    IniStore store;
    EXPECT_THROW(store.WriteString("S", "Folder", "/tmp/a\nb"), IniError);
    EXPECT_THROW(store.WriteString("S", "a=b", "1"), IniError);
    EXPECT_THROW(store.WriteString("S", "", "1"), IniError);
    EXPECT_THROW(store.WriteString("S", ";key", "1"), IniError);
    EXPECT_THROW(store.WriteString("S\n", "key", "1"), IniError);
    EXPECT_THROW(store.WriteDate("S", "when", 1e12), IniError);
    // Nothing of a refused write is kept.
    EXPECT_EQ(store.Text(), "");
}

// EraseSection matches case-blind ("two" erases "[Two]"), and the section after it must still be
// found. A later write to the same name appends the section at the end, not in its old place.
TEST(IniStoreTest, EraseSectionRemovesItAndKeepsTheOthersFindable) {
    IniStore store;
    store.SetText("[One]\na=1\n[Two]\nb=2\n[Three]\nc=3\n");
    store.EraseSection("two");
    EXPECT_EQ(store.ReadSections(), (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(store.ReadInteger("three", "c", 0), 3);
    store.WriteInteger("Two", "b", 4);
    EXPECT_EQ(store.Text(), "[One]\na=1\n\n[Three]\nc=3\n\n[Two]\nb=4\n\n");
}

// Opening a missing path gives an open, empty store and creates no file. Only UpdateFile creates
// it.
TEST(IniStoreFileTest, MissingFileGivesAnOpenEmptyStoreAndIsCreatedOnUpdate) {
    test::TempDir dir;
    const fs::path path = dir.path() / "Pimo.ini";
    IniStore store;
    store.Open(path);
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ(store.Text(), "");
    EXPECT_FALSE(fs::exists(path));
    store.WriteInteger("PIMO", "Format", 1);
    store.UpdateFile();
    EXPECT_EQ(FileText(path), "[PIMO]\nFormat=1\n\n");
    // No file named Pimo.ini.new may be left beside the target after the update.
    EXPECT_FALSE(fs::exists(dir.path() / "Pimo.ini.new"));
}

TEST(IniStoreFileTest, ExistingFileIsReadAndRewrittenInFull) {
    test::TempDir dir;
    const fs::path path = dir.path() / "Pimo.ini";
    WriteText(path, "[PIMO]\r\nFormat=2\r\n[Other]\r\nx=y\r\n");
    // Restricting the permissions to owner read and write lets the check after the rewrite tell
    // whether they were kept.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    IniStore store;
    store.Open(path);
    EXPECT_EQ(store.ReadInteger("PIMO", "Format", 0), 2);
    store.WriteInteger("PIMO", "Format", 0);
    store.UpdateFile();
    // The CRLF input is written back with LF endings and the blank line after each section, like
    // text made in memory.
    EXPECT_EQ(FileText(path), "[PIMO]\nFormat=0\n\n[Other]\nx=y\n\n");
    // The rewritten file keeps its permissions.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Opening a folder must throw IniError, and the message must contain the path. The store stays
// closed afterwards.
TEST(IniStoreFileTest, UnreadableFileThrowsAndLeavesTheStoreClosed) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "Pimo.ini";
    fs::create_directory(folder);
    IniStore store;
    try {
        store.Open(folder);
        FAIL() << "a folder opened as a file";
    } catch (const IniError& error) {
        EXPECT_NE(std::string(error.what()).find(folder.string()), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(store.isOpen());

    const fs::path large = dir.path() / "large.ini";
    WriteText(large, "[A]\n");
    // One byte over kMaximumFileSize is enough to be refused.
    fs::resize_file(large, IniStore::kMaximumFileSize + 1);
    EXPECT_THROW(store.Open(large), IniError);
    EXPECT_FALSE(store.isOpen());

#ifndef _WIN32
    // Reading a pipe would wait for a writer that never comes.
    const fs::path pipe = dir.path() / "pipe.ini";
    // Named pipes exist only on POSIX systems, hence the _WIN32 guard around this part.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(store.Open(pipe), IniError);
    EXPECT_FALSE(store.isOpen());
#endif
}

// Writes to a store that was never opened stay in memory. UpdateFile then returns without throwing
// and creates nothing in the folder.
TEST(IniStoreFileTest, StoreThatIsNotOpenWritesNothing) {
    test::TempDir dir;
    IniStore store;
    store.WriteInteger("PIMO", "Format", 1);
    store.UpdateFile();
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The parent folder "gone" does not exist. Open still succeeds as for any missing file, and only
// UpdateFile reports the failure.
TEST(IniStoreFileTest, UpdateFailureIsReported) {
    test::TempDir dir;
    const fs::path path = dir.path() / "gone" / "Pimo.ini";
    IniStore store;
    store.Open(path);  // missing, so open and empty
    store.WriteInteger("PIMO", "Format", 1);
    EXPECT_THROW(store.UpdateFile(), IniError);
}

}  // namespace
}  // namespace pimo::settings
