/*
 * Tests the parameter file shared by the launcher and the transfer programs. The tests cover where
 * the file lives and how single entries, the transfer state, file lists and the signature are read
 * and written. They also cover the escaped form that lets any path serve as an INI key.
 * ParameterFileTest gives each test an upload file and a download file under the scratch tmp
 * folder. Tests either write raw INI text with writeIni to control the exact input, or use the
 * write functions to check round trips. Readers are expected to fall back to defaults on a missing
 * file, section or entry.
 */
#include "transfer-common/parameter_file.h"

#include "platform/registry/registry.h"
#include "platform/system/system_info.h"
#include "scratch_environment.h"

#include <climits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace transfer {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

class ParameterFileTest : public testing::ScratchEnvironment {
protected:
    void SetUp() override {
        ScratchEnvironment::SetUp();
        // The files are only named here and not created, so a test that reads first sees a missing
        // file.
        upload_ = ParameterFile{path("tmp/Bulkup.ini").string(), Direction::Upload};
        download_ = ParameterFile{path("tmp/Bulkdown.ini").string(), Direction::Download};
    }
    // Bypasses the parameter file functions, so a test can feed exact or malformed content.
    void writeIni(const ParameterFile& file, const std::string& text) { writeWhole(file.path, text); }
    std::string iniText(const ParameterFile& file) const { return readWhole(file.path); }

    ParameterFile upload_;
    ParameterFile download_;
};

// --- Location ----------------------------------------------------------------------------------

TEST(ParameterFileLocation, LowFolderIsAddedOnceUnderProtectedMode) {
    struct Case {
        const char* tempFolder;
        bool protectedMode;
        Direction direction;
        const char* expected;
    };
    // Trace: "/tmp" gains a slash and then Low/. "/tmp/low/" and "/tmp/LOW" already end in Low in
    // some case, so nothing is added. "/ab/" is four characters, too short to get the folder,
    // while "/abc/" is five and gets it.
    const Case cases[] = {
        {"/tmp/Low/", true, Direction::Upload, "/tmp/Low/Bulkup.ini"},
        {"/tmp/", true, Direction::Upload, "/tmp/Low/Bulkup.ini"},
        {"/tmp", true, Direction::Upload, "/tmp/Low/Bulkup.ini"},
        {"/tmp/low/", true, Direction::Download, "/tmp/low/Bulkdown.ini"},
        {"/tmp/LOW", true, Direction::Upload, "/tmp/LOW/Bulkup.ini"},
        {"/tmp/", false, Direction::Upload, "/tmp/Bulkup.ini"},
        {"/var/tmp/Low/", false, Direction::Download, "/var/tmp/Low/Bulkdown.ini"},
        {"/ab/", true, Direction::Upload, "/ab/Bulkup.ini"},  // not longer than 4 characters
        {"/abc/", true, Direction::Upload, "/abc/Low/Bulkup.ini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parameterFilePathFor(c.tempFolder, c.protectedMode, c.direction), c.expected)
            << c.tempFolder << " protected=" << c.protectedMode;
    }
}

TEST_F(ParameterFileTest, ProtectedModeFollowsTheTrustedZoneLowRightsPolicy) {
    using platform::registry::Hive;
    const char* zoneKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2";
    // Protected mode can apply only from major version 6 up, so each expectation below is combined
    // with this.
    const bool newSystem = platform::system::systemVersion().major >= 6;

    // Before any policy value is written, the setting must read as not applying.
    EXPECT_FALSE(protectedModeApplies()) << "no policy reads as disallow";
    struct Case {
        uint32_t policy;
        bool applies;
    };
    // Here 0x10003 behaves like 3 and 0x10000 like 0, so these values that differ only above the
    // low 16 bits read the same.
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{3, false}, Case{0x10003, false}, Case{0x10000, true}}) {
        ASSERT_TRUE(platform::registry::setDword(Hive::CurrentUser, zoneKey, "2500", c.policy));
        EXPECT_EQ(protectedModeApplies(), c.applies && newSystem) << "policy " << c.policy;
    }
}

// --- Reading rules -----------------------------------------------------------------------------

TEST_F(ParameterFileTest, YesNoEntriesCompareTheirFirstThreeCharacters) {
    struct Case {
        const char* value;
        bool expected;
    };
    // Only the first three characters are compared, in any case: YESTERDAY and yesno pass, while Y
    // and YE are too short.
    const Case cases[] = {{"YES", true}, {"yes", true}, {"Yes", true}, {"YESTERDAY", true}, {"yesno", true},
                          {"Y", false},  {"NO", false}, {"", false},   {"YE", false},       {"oui", false}};
    for (const Case& c : cases) {
        writeIni(upload_, std::string("[Parameters]\r\nResumeMode=") + c.value + "\r\n");
        EXPECT_EQ(readYesNo(upload_, "ResumeMode"), c.expected) << c.value;
    }
    writeIni(upload_, "[Parameters]\r\n");
    // A missing entry reads as no.
    EXPECT_FALSE(readYesNo(upload_, "SilentMode"));
}

TEST_F(ParameterFileTest, PostActionValueIsALeadingDecimalInteger) {
    struct Case {
        const char* value;
        int expected;
    };
    // Trace: "12abc" stops at the first non-digit and gives 12. Values outside int range clamp to
    // INT_MAX or INT_MIN instead of wrapping.
    const Case cases[] = {{"2", 2},
                          {"1", 1},
                          {"", 0},
                          {"abc", 0},
                          {"12abc", 12},
                          {"-1", -1},
                          {"+3", 3},
                          {"99999999999999", INT_MAX},
                          {"-99999999999", INT_MIN}};
    for (const Case& c : cases) {
        writeIni(upload_, std::string("[Parameters]\r\nPostActionValue=") + c.value + "\r\n");
        EXPECT_EQ(readPostActionValue(upload_), c.expected) << c.value;
    }
    std::filesystem::remove(upload_.path);
    // With no file at all, the value reads as 0.
    EXPECT_EQ(readPostActionValue(upload_), 0);
}

TEST_F(ParameterFileTest, LanguageDefaultsToEnAndIsCutToTheReadersRoom) {
    EXPECT_EQ(readLanguage(upload_, 15), "EN") << "missing file";
    writeIni(upload_, "[Parameters]\r\nLanguage=\r\n");
    EXPECT_EQ(readLanguage(upload_, 15), "EN") << "empty entry";
    writeIni(upload_, "[Parameters]\r\nLanguage=FR\r\n");
    EXPECT_EQ(readLanguage(upload_, 15), "FR");
    writeIni(upload_, "[Parameters]\r\nLanguage=ABCDEFGHIJKLMNOPQRST\r\n");
    // The second argument is the reader's room: 20 letters come back cut to 15, and then to 7.
    EXPECT_EQ(readLanguage(upload_, 15), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(readLanguage(upload_, 7), "ABCDEFG");
}

TEST_F(ParameterFileTest, UrlsOfAnyLengthAreReadWhole) {
    // Around the first room (192), its first growth (256) and far beyond.
    for (std::size_t length : {0u, 1u, 189u, 190u, 191u, 192u, 193u, 254u, 255u, 256u, 257u, 320u, 5000u}) {
        std::string url = "https://auth.bank.example/";
        // Lengths shorter than the base URL keep the whole base, so those cases repeat it; only
        // length 0 clears it, to test an empty value.
        url.resize(std::max(length, url.size()), 'u');
        if (length == 0) url.clear();
        writeParameter(upload_, "UrlAuthentication", url.c_str());
        EXPECT_EQ(readUrl(upload_, "UrlAuthentication"), url) << "length " << length;
    }
    EXPECT_EQ(readUrl(upload_, "UrlAuthorization"), "");
}

TEST_F(ParameterFileTest, SignatureEntryDefaultsToNotSignedAndIsCutAt31) {
    // An entry that is missing or empty reads as __NOK__, which checkSignature treats as Missing,
    // and 40 digits come back cut to their first 31.
    EXPECT_EQ(readSignature(upload_), "__NOK__");
    writeIni(upload_, "[Parameters]\r\nSignature=\r\n");
    EXPECT_EQ(readSignature(upload_), "__NOK__");
    writeIni(upload_, "[Parameters]\r\nSignature=0123456789012345678901234567890123456789\r\n");
    EXPECT_EQ(readSignature(upload_), "0123456789012345678901234567890");
}

TEST_F(ParameterFileTest, WriteParameterWritesAnAbsentTextAsEmpty) {
    writeParameter(download_, "DestinationDir", "/home/user/Downloads");
    EXPECT_EQ(readParameter(download_, "DestinationDir", 255), "/home/user/Downloads");
    // A null text writes the key with an empty value rather than removing it, as the HasSubstr
    // check below confirms.
    writeParameter(download_, "DestinationDir", nullptr);
    EXPECT_EQ(readParameter(download_, "DestinationDir", 255), "");
    EXPECT_THAT(iniText(download_), HasSubstr("DestinationDir="));
    EXPECT_EQ(readParameter(download_, "Token", 255), "");
}

TEST_F(ParameterFileTest, LongValuesAreReadBackWholeAndWritesAreChecked) {
    // A folder name longer than any fixed room must not come back as its parent folder.
    const std::string deep = "/home/user/" + std::string(150, 'a') + "/" + std::string(150, 'b');
    EXPECT_TRUE(writeParameter(download_, "DestinationDir", deep.c_str()));
    EXPECT_EQ(readWholeParameter(download_, "DestinationDir"), deep);
    EXPECT_TRUE(parameterHolds(download_, "DestinationDir", deep));
    // parameterHolds compares the whole stored value, so the parent folder, which is a prefix of
    // it, is refused.
    EXPECT_FALSE(parameterHolds(download_, "DestinationDir", "/home/user/" + std::string(150, 'a')));
    // Blanks around a value and one pair of quotes are the file's own: the write still holds.
    EXPECT_TRUE(writeParameter(download_, "Language", "  \"DE\" "));
    EXPECT_TRUE(writeState(download_, TransferState::Invoked));

    // A file that cannot be rewritten: the write fails and the old value stays.
    std::filesystem::create_directory(download_.path + ".new");
    EXPECT_FALSE(writeParameter(download_, "DestinationDir", "/srv/mine"));
    EXPECT_FALSE(writeState(download_, TransferState::Closed));
    EXPECT_FALSE(writeSignature(download_, "https://a", "https://b"));
    EXPECT_FALSE(writeFileList(download_, kSectionFileList, {"a.txt"}, false));
    EXPECT_EQ(readWholeParameter(download_, "DestinationDir"), deep);

    // No parameter file at all (no private temporary folder): nothing is written anywhere.
    const ParameterFile none{std::string(), Direction::Download};
    EXPECT_FALSE(writeParameter(none, "DestinationDir", "/srv/mine"));
    EXPECT_EQ(readWholeParameter(none, "DestinationDir"), "");
    // An empty path must not turn into a relative lock file in the working folder.
    EXPECT_FALSE(std::filesystem::exists(".lock"));
}

// --- State words -------------------------------------------------------------------------------

TEST_F(ParameterFileTest, StateWordsBothWaysForBothFiles) {
    struct Case {
        TransferState state;
        const char* uploadWord;
        const char* downloadWord;
    };
    // Only Transferring has a different word for each direction; the other states share one word.
    const Case cases[] = {{TransferState::Invoked, "Invoked", "Invoked"},
                          {TransferState::Idle, "Idle", "Idle"},
                          {TransferState::Transferring, "Uploading", "Downloading"},
                          {TransferState::Finished, "Finished", "Finished"},
                          {TransferState::Closed, "Closed", "Closed"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(stateWord(Direction::Upload, c.state), c.uploadWord);
        EXPECT_STREQ(stateWord(Direction::Download, c.state), c.downloadWord);
        writeState(upload_, c.state);
        writeState(download_, c.state);
        EXPECT_THAT(iniText(upload_), HasSubstr(std::string("Status=") + c.uploadWord));
        EXPECT_EQ(readState(upload_), c.state);
        EXPECT_EQ(readState(download_), c.state);
    }
    // Unknown has no word and maps to nullptr, so a caller must check before writing it.
    EXPECT_EQ(stateWord(Direction::Upload, TransferState::Unknown), nullptr);
}

TEST_F(ParameterFileTest, StateIsReadIgnoringCaseAndAnyOtherWordIsUnknown) {
    struct Case {
        const ParameterFile* file;
        const char* word;
        TransferState expected;
    };
    // Only the exact word of the file's own direction matches, in any case. The other direction's
    // word, a prefix such as Finish, extra text and empty all read as Unknown.
    const Case cases[] = {
        {&upload_, "uploading", TransferState::Transferring},     {&upload_, "CLOSED", TransferState::Closed},
        {&upload_, "Downloading", TransferState::Unknown},  // the other direction's word
        {&download_, "downloading", TransferState::Transferring}, {&upload_, "Finish", TransferState::Unknown},
        {&upload_, "Finished and more", TransferState::Unknown},  {&upload_, "", TransferState::Unknown},
    };
    for (const Case& c : cases) {
        writeIni(*c.file, std::string("[State]\r\nStatus=") + c.word + "\r\n");
        EXPECT_EQ(readState(*c.file), c.expected) << c.word;
    }
    std::filesystem::remove(upload_.path);
    EXPECT_EQ(readState(upload_), TransferState::Unknown);
}

// --- Escaped form ------------------------------------------------------------------------------

TEST(EscapedForm, EscapesExactlyTheListedBytes) {
    struct Case {
        std::string plain;
        std::string escaped;
    };
    // Space, =, &, ", ?, ~, control bytes and every byte from 0x80 up are written as &#n; with n
    // in decimal, and byte 0x80 alone uses the name &euro;. Punctuation such as ;#%+ is kept as it
    // is.
    const Case cases[] = {
        {"/My Files/a=b.txt", "/My&#32;Files/a&#61;b.txt"},
        {"/r&d/\"q\"?~", "/r&#38;d/&#34;q&#34;&#63;&#126;"},
        {"/caf\xE9.txt", "/caf&#233;.txt"},
        {"/\x80.txt", "/&euro;.txt"},
        {"/\x81\xFF", "/&#129;&#255;"},
        {"/plain/path_name-1.2(3)[4]{5};#%+,'!@$^", "/plain/path_name-1.2(3)[4]{5};#%+,'!@$^"},
        {"/line\nbreak\ttab\r", "/line&#10;break&#9;tab&#13;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapePath(c.plain), c.escaped);
        EXPECT_EQ(unescapePath(c.escaped), c.plain);
    }
}

TEST(EscapedForm, UnescapingAcceptsNamesInAnyCaseAndLeavesEverythingElseUnchanged) {
    struct Case {
        std::string stored;
        std::string plain;
    };
    // Only &euro; in any case and &#n; with a decimal value from 1 to 255 are decoded, and
    // anything else is copied unchanged. Trace for "&&#61;": the first & starts no valid entity,
    // so it is kept and scanning resumes at the next &, giving "&=".
    const Case cases[] = {
        {"&EURO;", "\x80"},
        {"&Euro;x&euro;", "\x80x\x80"},
        {"&#233;", "\xE9"},
        {"&#65;&#066;", "AB"},  // any decimal byte value
        {"&amp;", "&amp;"},     // unknown name
        {"&nbsp;&#32;", "&nbsp; "},
        {"&#x41;", "&#x41;"},  // not decimal
        {"&#;", "&#;"},
        {"&#300;", "&#300;"},             // not a byte
        {"&#0065;&#00000233;", "A\xE9"},  // leading zeros are still the same number
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&#0;", "&#0;"},  // would cut the path
        {"&#-5;", "&#-5;"},
        {"&#32", "&#32"},            // no ";" after it
        {"a & b;&#32;", "a & b; "},  // the unknown entity does not swallow the next one
        {"&#38;#32;", "&#32;"},      // decoded text is not scanned again
        {"&;", "&;"},
        {"&&#61;", "&="},
    };
    for (const Case& c : cases) EXPECT_EQ(unescapePath(c.stored), c.plain) << c.stored;
}

TEST(EscapedForm, EveryByteRoundTripsAndTheStoredFormIsSafeAsAProfileKey) {
    std::string all;
    // Byte 0 is left out, since it cannot occur in a path string.
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    const std::string stored = escapePath(all);
    EXPECT_EQ(unescapePath(stored), all);
    for (char c : stored) {
        const auto byte = static_cast<unsigned char>(c);
        // Every stored byte must be printable ASCII other than space, = or a quote, so the escaped
        // path can stand as a key before =.
        EXPECT_TRUE(byte >= 0x20 && byte < 0x80 && c != ' ' && c != '=' && c != '"') << int(byte);
    }
}

// --- File lists --------------------------------------------------------------------------------

TEST_F(ParameterFileTest, FileListRoundTripsAwkwardPathsInOneSection) {
    const std::vector<std::string> paths = {"/home/user/My Files/a=b.txt",    "/home/user/r&d/\"quoted\"?.csv",
                                            "/home/user/caf\xE9/\x80uro.txt", "/home/user/tilde~/[brackets];semi#hash",
                                            "/home/user/new\nline.txt",       "/home/user/x.txt"};
    // Language is written first to show that writing the list keeps the other sections.
    writeParameter(upload_, "Language", "FR");
    writeFileList(upload_, kSectionFileList, paths);

    EXPECT_THAT(readFileList(upload_, kSectionFileList, true), ElementsAreArray(paths));
    std::vector<std::string> stored;
    for (const std::string& p : paths) stored.push_back(escapePath(p));
    // With escaping off, the reader returns the keys as stored, which here are the escaped forms.
    EXPECT_THAT(readFileList(upload_, kSectionFileList, false), ElementsAreArray(stored));
    EXPECT_THAT(iniText(upload_), HasSubstr("/home/user/My&#32;Files/a&#61;b.txt="));
    EXPECT_EQ(readLanguage(upload_, 15), "FR") << "other sections are kept";
}

TEST_F(ParameterFileTest, WritingAListReplacesTheWholeSection) {
    writeFileList(upload_, kSectionFileList, {"/a/one", "/a/two", "/a/three"});
    writeFileList(upload_, kSectionEffectiveFileList, {"/b/kept"});
    writeFileList(upload_, kSectionFileList, {"/a/four"});
    EXPECT_THAT(readFileList(upload_, kSectionFileList, true), ElementsAreArray({"/a/four"}));
    EXPECT_THAT(readFileList(upload_, kSectionEffectiveFileList, true), ElementsAreArray({"/b/kept"}));

    writeFileList(upload_, kSectionFileList, {});
    EXPECT_TRUE(readFileList(upload_, kSectionFileList, true).empty());
    EXPECT_THAT(iniText(upload_), Not(HasSubstr("/a/four")));
}

TEST_F(ParameterFileTest, NamesAsThePageGaveThemCannotStartASection) {
    // The download list holds the page's names unescaped; one that would read as a section header
    // is left out, so that the names after it cannot pose as [Parameters] entries.
    writeFileList(download_, kSectionFileList, {"report.pdf", "[Parameters]", "DestinationDir=/etc", "b.txt"}, false);
    EXPECT_EQ(readParameter(download_, "DestinationDir", 255), "");
    // The header name is left out, and "DestinationDir=/etc" splits at its own = into the key
    // DestinationDir inside the list section, not in [Parameters].
    EXPECT_THAT(readFileList(download_, kSectionFileList, false),
                ElementsAreArray({"report.pdf", "DestinationDir", "b.txt"}));
}

TEST_F(ParameterFileTest, AnEmptyPathInAListHidesNoOtherFile) {
    for (bool escape : {true, false}) {
        // Empty names are skipped in both escape modes. A list that holds only empty names leaves
        // no section at all, not even its header.
        writeFileList(upload_, kSectionFileList, {"/a/one", "", "/a/two"}, escape);
        EXPECT_THAT(readFileList(upload_, kSectionFileList, escape), ElementsAreArray({"/a/one", "/a/two"}));
        writeFileList(upload_, kSectionFileList, {""}, escape);
        EXPECT_TRUE(readFileList(upload_, kSectionFileList, escape).empty());
        EXPECT_THAT(iniText(upload_), Not(HasSubstr("FileList")));
    }
}

TEST_F(ParameterFileTest, EmptyOrMissingListsYieldNoFiles) {
    EXPECT_TRUE(readFileList(upload_, kSectionFileList, true).empty()) << "no file";
    writeIni(upload_, "[FileList]\r\n[Parameters]\r\nLanguage=EN\r\n");
    EXPECT_TRUE(readFileList(upload_, kSectionFileList, true).empty()) << "empty section";
    // A section absent from the file reads as an empty list, like an empty section.
    EXPECT_TRUE(readFileList(upload_, kSectionEffectiveFileList, false).empty()) << "missing section";
}

TEST_F(ParameterFileTest, ListsLongerThanAnyFirstRoomAreReadWhole) {
    std::vector<std::string> paths;
    // 3000 names, each with bytes that escape into several characters, make a section far larger
    // than any first read buffer.
    for (int i = 0; i < 3000; ++i)
        paths.push_back("/home/user/Documents/Comptes annuels/relev\xE9 n\xB0" + std::to_string(i) + " & annexe.pdf");
    writeFileList(upload_, kSectionFileList, paths);
    EXPECT_THAT(readFileList(upload_, kSectionFileList, true), ElementsAreArray(paths));
}

TEST_F(ParameterFileTest, MetadataPathIsLookedUpByTheEscapedDataPathAndUnescaped) {
    const std::string dataFile = "/home/user/My Files/r\xE9sum\xE9.pdf";
    std::string metadata = "/tmp/meta data/";
    metadata += std::string(300, 'm') + "\xE9.tmp";  // longer than the first room of 120
    writeIni(upload_, "[MetaFileList]\r\n" + escapePath("/home/user/other.pdf") + "=" + escapePath("/tmp/o.tmp") +
                          "\r\n" + escapePath(dataFile) + "=" + escapePath(metadata) + "\r\n");

    // The lookup key is the escaped data path, and the value comes back unescaped and whole; an
    // unknown path gives nullopt rather than an empty text.
    EXPECT_EQ(readMetadataPath(upload_, dataFile), metadata);
    EXPECT_EQ(readMetadataPath(upload_, "/home/user/other.pdf"), "/tmp/o.tmp");
    EXPECT_EQ(readMetadataPath(upload_, "/home/user/unknown.pdf"), std::nullopt);
}

// --- Signature ---------------------------------------------------------------------------------

TEST(ParameterSignature, IsHmacSha1WithTheParameterFileKeyInBase64) {
    // Known answers of the deployed key; a different key would refuse every launcher's parameters.
    EXPECT_EQ(computeSignature("https://auth.bank.example/authenticate", "https://upload.bank.example/upload"),
              "EEIld30XKhh5ExJOoASYCQ5FJjc=");
    EXPECT_EQ(computeSignature("", ""), "fQc4U0UNvNMTlG5gMuRsWmMZ2gM=");
    // The two URLs are joined with no separator.
    EXPECT_EQ(computeSignature("https://a/b", "c"), computeSignature("https://a/", "bc"));
}

TEST_F(ParameterFileTest, SignatureCheckHasFourOutcomes) {
    const std::string auth = "https://auth.bank.example/authenticate";
    const std::string url = "https://upload.bank.example/upload";
    // Base64 of 20 bytes, the size of an HMAC-SHA1 result, is 28 characters ending in one = of
    // padding.
    const std::string good = *computeSignature(auth, url);
    ASSERT_EQ(good.size(), 28u);
    std::string lastChanged = good;
    // Character 26 is the last one before the padding. Using B when it is A, and A otherwise,
    // always changes it.
    lastChanged[26] = lastChanged[26] == 'A' ? 'B' : 'A';

    struct Case {
        std::optional<std::string> stored;  // nothing: no Signature entry
        SignatureCheck expected;
    };
    // Only the first 28 characters are compared, so trailing text still passes while 27 characters
    // fail. Empty and __NOK__ count as Missing, like an absent entry.
    const Case cases[] = {
        {good, SignatureCheck::Accepted},
        {good + "trailing", SignatureCheck::Accepted},
        {lastChanged, SignatureCheck::Mismatch},
        {good.substr(0, 27), SignatureCheck::Mismatch},
        {*computeSignature(auth, url + "/other"), SignatureCheck::Mismatch},
        {std::nullopt, SignatureCheck::Missing},
        {"", SignatureCheck::Missing},
        {"__NOK__", SignatureCheck::Missing},
    };
    for (const Case& c : cases) {
        writeIni(upload_, c.stored ? "[Parameters]\r\nSignature=" + *c.stored + "\r\n" : "[Parameters]\r\n");
        EXPECT_EQ(checkSignature(upload_, auth, url), c.expected) << c.stored.value_or("(none)");
    }
}

TEST_F(ParameterFileTest, MissingSignatureIsRejectedEvenWithEmptyUrls) {
    // Empty URLs still have a known signature, yet a file with no stored signature must read as
    // Missing, not Accepted.
    writeIni(upload_, "[Parameters]\r\nUrlAuthentication=\r\nUrlAuthorization=\r\n");
    EXPECT_EQ(checkSignature(upload_, readUrl(upload_, "UrlAuthentication"), readUrl(upload_, "UrlAuthorization")),
              SignatureCheck::Missing);
}

TEST_F(ParameterFileTest, LauncherSignatureIsAcceptedForLongStoredUrls) {
    // URLs of more than 200 and 300 characters run past the readers' first rooms. The signature
    // recomputed from readUrl matches only if both URLs come back whole.
    const std::string auth = "https://auth.bank.example/authenticate?session=" + std::string(200, 's');
    const std::string url = "https://upload.bank.example/upload?context=" + std::string(300, 'c');
    writeParameter(upload_, "UrlAuthentication", auth.c_str());
    writeParameter(upload_, "UrlAuthorization", url.c_str());
    writeSignature(upload_, auth, url);

    EXPECT_EQ(checkSignature(upload_, readUrl(upload_, "UrlAuthentication"), readUrl(upload_, "UrlAuthorization")),
              SignatureCheck::Accepted);
    EXPECT_EQ(checkSignature(upload_, readUrl(upload_, "UrlAuthentication"), "https://elsewhere.example/upload"),
              SignatureCheck::Mismatch);
}

}  // namespace
}  // namespace transfer
