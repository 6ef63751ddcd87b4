/*
 * Drives TXMLDocumentWriter into root_/out.xml and compares the exact bytes. The tests cover the
 * layout (CRLF line ends, two spaces per level), the closing of open elements by the destructor,
 * escaping and code page conversion to UTF-8, a source code page taken from the registry,
 * exclusive creation, and failures reported through Close and Created. Every check of file content
 * also parses the file, so each expected string must be well-formed XML as well.
 */
#include "counterparties/xml_document_writer.h"

#include "counterparties_test_env.h"
#include "platform/registry/registry.h"

#include <filesystem>

namespace counterparties {
namespace {

using counterparties_test::ExpectWellFormedXml;
using counterparties_test::ReadFile;

class XmlDocumentWriterTest : public counterparties_test::CounterpartiesTest {
protected:
    std::string path() const { return root_ + "/out.xml"; }
    // The file is read before it is parsed, so the returned text is the raw output, declaration
    // and CRLFs included.
    std::string written() {
        std::string text = ReadFile(path());
        ExpectWellFormedXml(path());
        return text;
    }
};

// A container puts its start and end tags on their own lines at the same depth, even when nothing
// is inside it (Empty). WriteElement keeps its content on one line, and an empty value gives an
// empty pair.
TEST_F(XmlDocumentWriterTest, LaysOutContainersAndTextElementsWithCrLfAndTwoSpaceSteps) {
    {
        TXMLDocumentWriter writer(path());
        writer.StartElement("Import");
        writer.StartElement("Counterparties");
        writer.StartElement("Counterparty");
        writer.WriteElement("Alias", "");
        writer.StartElement("BeneficiaryAccounts");
        writer.StartElement("BeneficiaryAccount");
        writer.WriteElement("Identifier", "");
        writer.WriteElement("Account_Free", "12");
        writer.EndElement();
        writer.EndElement();
        writer.StartElement("Empty");
        writer.EndElement();
        writer.EndElement();
        writer.EndElement();
        writer.EndElement();
        EXPECT_TRUE(writer.Close());
    }
    EXPECT_EQ(written(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<Import>\r\n"
              "  <Counterparties>\r\n"
              "    <Counterparty>\r\n"
              "      <Alias></Alias>\r\n"
              "      <BeneficiaryAccounts>\r\n"
              "        <BeneficiaryAccount>\r\n"
              "          <Identifier></Identifier>\r\n"
              "          <Account_Free>12</Account_Free>\r\n"
              "        </BeneficiaryAccount>\r\n"
              "      </BeneficiaryAccounts>\r\n"
              "      <Empty>\r\n"
              "      </Empty>\r\n"
              "    </Counterparty>\r\n"
              "  </Counterparties>\r\n"
              "</Import>\r\n");
}

// The writer is destroyed with two elements still open. The destructor closes them innermost
// first: Counterparties, then Import.
TEST_F(XmlDocumentWriterTest, DestroyingTheWriterEndsEveryOpenElement) {
    {
        TXMLDocumentWriter writer(path());
        writer.StartElement("Import");
        writer.StartElement("Counterparties");
        writer.WriteElement("Name", "last");
    }
    EXPECT_EQ(written(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<Import>\r\n"
              "  <Counterparties>\r\n"
              "    <Name>last</Name>\r\n"
              "  </Counterparties>\r\n"
              "</Import>\r\n");
}

// Escaping happens once, on the raw text: "&amp;" becomes "&amp;amp;". Bytes are read as
// Windows-1252 and written as UTF-8; for example 0xE9 becomes C3 A9 and 0x80 becomes the
// three-byte euro sign. Controls that XML 1.0 forbids, and undefined bytes, become U+FFFD (EF BF
// BD), while tab is kept.
TEST_F(XmlDocumentWriterTest, EscapesOnceConvertsTheCodePageAndReplacesForbiddenControls) {
    struct Case {
        std::string text;
        std::string content;
    } cases[] = {
        {"a&b<c>d'e\"f", "a&amp;b&lt;c&gt;d&apos;e&quot;f"},
        {"&amp;", "&amp;amp;"},  // the data are not interpreted
        {"&&;;", "&amp;&amp;;;"},
        {"Soci\xE9t\xE9 \x80 \xC9\xDF\xFF", "Soci\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xC3\x89\xC3\x9F\xC3\xBF"},
        {"a\x01"
         "b\x1F"
         "c\td",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\td"},                      // XML 1.0 cannot hold 0x01 or 0x1F
        {"x\x81y", "x\xEF\xBF\xBDy"},  // a byte Windows-1252 leaves undefined
    };
    {
        TXMLDocumentWriter writer(path());
        writer.StartElement("Root");
        // No EndElement is called here, so Root is closed by the destructor.
        for (const Case& c : cases) writer.WriteElement("Value", c.text);
    }
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root>\r\n";
    for (const Case& c : cases) expected += "  <Value>" + c.content + "</Value>\r\n";
    expected += "</Root>\r\n";
    EXPECT_EQ(written(), expected);
}

TEST_F(XmlDocumentWriterTest, ConvertsFromTheCodePageTheRegistryNames) {
    // Setting ACP to 1250 under this key makes the writer read its input as Windows-1250 instead.
    ASSERT_TRUE(platform::registry::setString(platform::registry::Hive::LocalMachine,
                                              "System\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP", "1250"));
    {
        TXMLDocumentWriter writer(path());
        writer.WriteElement("Name",
                            "\x8A"
                            "koda \xE8");  // Windows-1250: S with caron, c with caron
    }
    EXPECT_EQ(written(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Name>\xC5\xA0koda \xC4\x8D</Name>\r\n");
}

TEST_F(XmlDocumentWriterTest, ReplacesAnExistingFileUnlessCreatedExclusively) {
    counterparties_test::WriteFile(path(), std::string(5000, 'x'));
    {
        // With an existing file, exclusive mode creates nothing: Created and Close both report
        // false and the 5000 bytes stay untouched. StartElement may still be called on the writer.
        TXMLDocumentWriter writer(path(), TXMLDocumentWriter::CreateMode::Exclusive);
        writer.StartElement("Import");
        EXPECT_FALSE(writer.Created());
        EXPECT_FALSE(writer.Close());
    }
    EXPECT_EQ(ReadFile(path()), std::string(5000, 'x'));

    // Not even through a link whose target is missing.
    std::filesystem::create_symlink(root_ + "/target.xml", root_ + "/link.xml");
    // Exclusive mode does not follow a dangling link either, so no target file appears.
    EXPECT_FALSE(TXMLDocumentWriter(root_ + "/link.xml", TXMLDocumentWriter::CreateMode::Exclusive).Close());
    EXPECT_FALSE(std::filesystem::exists(root_ + "/target.xml"));

    {
        // The default mode replaces the old content completely, leaving no trailing x bytes.
        TXMLDocumentWriter writer(path());
        writer.StartElement("Import");
        EXPECT_TRUE(writer.Close());
    }
    EXPECT_EQ(written(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Import>\r\n</Import>\r\n");
}

TEST_F(XmlDocumentWriterTest, ReportsAFileThatCannotBeCreatedOrWritten) {
    // A missing parent folder means the file cannot be created, and Close reports it.
    EXPECT_FALSE(TXMLDocumentWriter(root_ + "/missing-folder/out.xml").Close());

    TXMLDocumentWriter full("/dev/full");  // every write fails: device full
    full.StartElement("Import");
    // About ten thousand elements are enough for a write to reach the device and fail. Opening
    // succeeds, so Created stays true while Close reports the failed writes.
    for (int i = 0; i < 10000; ++i) full.WriteElement("Name", "some text to fill the buffers");
    EXPECT_TRUE(full.Created());
    EXPECT_FALSE(full.Close());
}

}  // namespace
}  // namespace counterparties
