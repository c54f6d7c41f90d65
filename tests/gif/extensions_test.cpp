// Extension blocks: the graphic control extension's bits and its tie to the frame, the
// application identifiers, the plain text bounds and the registries.
#include <gtest/gtest.h>

#include "GifTestSupport.h"

using namespace gif_test;

namespace {
// Gives each test one frame owned by its image's frame list, so `frame` stays valid for as long as
// `image` lives.
struct FrameFixture {
    TGIFImage image;
    TGIFSubImage* frame;
    FrameFixture() {
        auto owned = std::make_unique<TGIFSubImage>(&image);
        frame = owned.get();
        image.GetImages()->Add(std::move(owned));
    }
    // Builds an extension on the fixture's frame and hands ownership to the frame's extension
    // list; the returned pointer does not own it.
    template <class T>
    T* AddExtension() {
        auto* extension = new T(frame);
        frame->GetExtensions()->Add(std::unique_ptr<TGIFExtension>(extension));
        return extension;
    }
};
}  // namespace

TEST(GifExtensions, DisposalBits) {
    // Packed fields 0x1C have all three disposal bits (bits 2 to 4) set, so the frame's control
    // extension reads back disposal 7.
    LoadResult r = Load(Join({Header(2, 2), ControlExtension(0x1C), SmallFrame()}));
    ASSERT_FALSE(r.error);
    TGIFGraphicControlExtension* control = r.Frame(0)->GetGraphicControlExtension();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetDisposal(), 7);  // the reserved values come through
    control->SetDisposal(dmPrevious);
    // Setting the disposal rewrites only those three bits: 0x0C is the disposal value shifted left
    // by two, with every other bit clear.
    EXPECT_EQ(control->GetRec().PackedFields, 0x0C);
    control->SetUserInput(true);
    control->SetTransparent(true);
    // User input and transparency set the two lowest bits, so 0x0C | 0x02 | 0x01 gives 0x0F; the
    // frame reports the transparent flag held in its control extension.
    EXPECT_EQ(control->GetRec().PackedFields, 0x0F);
    EXPECT_TRUE(r.Frame(0)->GetTransparent());
}

TEST(GifExtensions, ControlExtensionTiesToItsFrame) {
    FrameFixture f;
    auto* first = f.AddExtension<TGIFGraphicControlExtension>();
    auto* second = f.AddExtension<TGIFGraphicControlExtension>();
    EXPECT_EQ(f.frame->GetGraphicControlExtension(), first);  // the first one created
    // A new graphic control block carries the block size of 4.
    EXPECT_EQ(first->GetRec().BlockSize, 4);
    first->SetTransparent(true);
    EXPECT_TRUE(f.frame->GetTransparent());
    // Transparency set on the extension shows on the frame and on the whole image.
    EXPECT_TRUE(f.image.GetIsTransparent());
    delete first;  // leaves the list, the frame turns opaque and forgets it
    EXPECT_FALSE(f.frame->GetTransparent());
    // The second control extension is still in the list, yet the frame does not fall back to it.
    EXPECT_EQ(f.frame->GetGraphicControlExtension(), nullptr);
    ASSERT_EQ(f.frame->GetExtensions()->GetCount(), 1);
    EXPECT_EQ(f.frame->GetExtensions()->GetExtension(0), second);
}

TEST(GifExtensions, TransparentIndexBeyondTheActiveTable) {
    FrameFixture f;
    // The frame has no colour table of its own, so the image's two-entry table is the active one
    // and indexes 0 and 1 are valid.
    for (TColor c : {clRed, clLime}) f.image.GetColorMap()->Add(c);
    auto* control = f.AddExtension<TGIFGraphicControlExtension>();
    std::vector<TObject*> senders;
    f.image.OnWarning = [&](TObject* sender, TGIFSeverity, const QString& text) {
        EXPECT_EQ(text, "Invalid color index");
        senders.push_back(sender);
    };
    control->SetTransparentColorIndex(1);
    EXPECT_EQ(control->GetTransparentColorIndex(), 1);
    EXPECT_EQ(control->GetTransparentColor(), clLime);
    // Index 2 is past the two entries: the setter raises one warning and the index reads back as
    // 0.
    control->SetTransparentColorIndex(2);
    EXPECT_EQ(control->GetTransparentColorIndex(), 0);
    // Only the out-of-range index warned, and the extension itself is the sender.
    EXPECT_EQ(senders, std::vector<TObject*>{control});
    // A colour missing from the table is appended to it, so blue becomes entry 2 of now three.
    control->SetTransparentColor(clBlue);  // added to the active (global) table
    EXPECT_EQ(control->GetTransparentColorIndex(), 2);
}

TEST(GifExtensions, IdentifierIsBlankFilled) {
    FrameFixture f;
    auto* app = f.AddExtension<TGIFAppExtNSLoop>();
    EXPECT_EQ(app->GetIdentifier(), "NETSCAPE");
    EXPECT_EQ(app->GetAuthentication(), "2.0");
    EXPECT_EQ(app->GetLoopCount(), 0);
    EXPECT_EQ(app->GetBufferSize(), 0);
    app->SetIdentifier("ABC");
    // The record keeps identifier and authentication in 11 contiguous bytes: a short identifier is
    // blank-filled to 8 bytes and the authentication stays behind it.
    EXPECT_EQ(QByteArray(app->GetRec().Identifier, 11), QByteArray("ABC     2.0"));
    EXPECT_EQ(app->GetIdentifier(), "ABC     ");
    app->SetIdentifier("ABCDEFGHIJ");
    // An identifier longer than 8 bytes is cut to its first 8.
    EXPECT_EQ(QByteArray(app->GetRec().Identifier, 11), QByteArray("ABCDEFGH2.0"));
    app->SetAuthentication("x");
    // The authentication is blank-filled to its 3 bytes in the same way.
    EXPECT_EQ(QByteArray(app->GetRec().Identifier, 11), QByteArray("ABCDEFGHx  "));
}

TEST(GifExtensions, PlainTextIndexesOutOfRange) {
    FrameFixture f;
    auto* text = f.AddExtension<TGIFTextExtension>();
    // A new plain text block carries the block size of 12.
    EXPECT_EQ(text->GetRec().BlockSize, 12);
    for (int i = 1; i <= 4; ++i) text->SetBounds(i, uint16_t(10 * i));
    // Bounds take indexes 1 to 4; index 5 is ignored on setting and reads back as 0, leaving the
    // four stored values untouched.
    text->SetBounds(5, 99);
    EXPECT_EQ(text->GetBounds(5), 0);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(text->GetBounds(i), 10 * i);
    text->SetCharWidthHeight(2, 7);
    text->SetColorIndex(1, 3);
    EXPECT_EQ(text->GetCharWidthHeight(2), 7);
    EXPECT_EQ(text->GetColorIndex(1), 3);
    // Index 3 is out of range for the colour indexes and reads back as 0.
    EXPECT_EQ(text->GetColorIndex(3), 0);
}

TEST(GifExtensions, EveryExtensionMakesTheFrame89a) {
    FrameFixture f;
    EXPECT_EQ(f.frame->GetVersion(), gv87a);
    f.AddExtension<TGIFCommentExtension>();
    // Adding any extension, here a comment, raises the frame from 87a to 89a.
    EXPECT_EQ(f.frame->GetVersion(), gv89a);
}

namespace {
// A class registered by a program for its own blocks.
class TTestCommentExtension : public TGIFCommentExtension {
  public:
    using TGIFCommentExtension::TGIFCommentExtension;
    // The class record that registration stores; ClassType returns the same record, so the loaded
    // object can be told apart from the built-in class.
    static TGIFExtensionClass ClassInfo() {
        return ExtensionClassOf<TTestCommentExtension>("TTestCommentExtension");
    }
    TGIFExtensionClass ClassType() const override { return ClassInfo(); }
};

class TTestAppExtension : public TGIFUnknownAppExtension {
  public:
    using TGIFUnknownAppExtension::TGIFUnknownAppExtension;
    static TGIFExtensionClass ClassInfo() {
        return ExtensionClassOf<TTestAppExtension>("TTestAppExtension");
    }
    TGIFExtensionClass ClassType() const override { return ClassInfo(); }
};
}  // namespace

TEST(GifExtensions, LaterRegistrationsTakePrecedence) {
    // 0xFE is the comment label, so comments now load as the test class.
    TGIFExtension::RegisterExtension(0xFE, TTestCommentExtension::ClassInfo());
    TGIFApplicationRec rec;
    std::memcpy(&rec, "MIRANDEL1.0", 11);
    // Application extensions are matched on the whole 11 bytes of identifier and authentication.
    TGIFApplicationExtension::RegisterExtension(rec, TTestAppExtension::ClassInfo());
    // Introducer 0x21, application label 0xFF, block size 11, the 11 identifier bytes, then one
    // 2-byte data sub-block and the zero terminator.
    const Bytes app = {0x21, 0xFF, 11,  'M', 'I', 'R', 'A', 'N', 'D',
                       'E',  'L',  '1', '.', '0', 2,   'h', 'i',  // one data sub-block
                       0};                                        // terminator
    LoadResult r = Load(Join({Header(2, 2), Comment("x"), app, SmallFrame()}));
    // Freed before any ASSERT, because a failing ASSERT returns at once and would leave the test
    // classes registered for later tests.
    FreeExtensionRegistries();  // back to the built-in classes for the other tests
    ASSERT_FALSE(r.error) << r.error->toStdString();
    TGIFExtensionList* extensions = r.Frame(0)->GetExtensions();
    ASSERT_EQ(extensions->GetCount(), 2);
    EXPECT_NE(dynamic_cast<TTestCommentExtension*>(extensions->GetExtension(0)), nullptr);
    auto* custom = dynamic_cast<TTestAppExtension*>(extensions->GetExtension(1));
    ASSERT_NE(custom, nullptr);
    ASSERT_EQ(custom->GetBlocks().size(), 1u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(custom->GetBlocks()[0]->GetData()), 2), "hi");

    // With the registries freed, the same comment loads as the built-in class again.
    LoadResult plain = Load(Join({Header(2, 2), Comment("x"), SmallFrame()}));
    EXPECT_EQ(
        dynamic_cast<TTestCommentExtension*>(plain.Frame(0)->GetExtensions()->GetExtension(0)),
        nullptr);
}

TEST(GifExtensions, ReadingChecksIntroducerAndLabel) {
    FrameFixture f;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"wrong introducer", {0x22, 0xFE, 0}, "Invalid extension introducer"},
        {"wrong label",
         {0x21, 0xF9, 0},
         "Internal error: Extension Instance does not match Extension Label"},
        {"cut short", {0x21}, "Premature end of data"},
    };
    // Each case reads into a fresh comment extension over its own read-only stream: 0x22 is not
    // the 0x21 introducer, 0xF9 is the control label rather than the comment's, and a lone
    // introducer runs out of data.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFCommentExtension comment(f.frame);
        TReadOnlyMemoryStream stream(c.bytes.data(), int64_t(c.bytes.size()));
        try {
            comment.LoadFromStream(&stream);
            ADD_FAILURE() << "no error";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}
