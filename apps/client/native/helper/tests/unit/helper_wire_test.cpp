// The accessibility bus's messages: GVariant arguments in, GVariant reply bodies out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "a11y/wire.hpp"

namespace computer_use::a11y {
namespace {

using Message = std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)>;
using Value = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// Builds a GetState call to a fixed object with the given arguments (nullptr for none); the
// message is null when method_call rejects its input, so the serial is set only on a real message,
// and replies and errors made from it take their reply serial from it.
Message call(GVariant* arguments) {
  Message message(method_call(":1.42", "/org/a11y/atk/accessible/7", "org.a11y.atspi.Accessible", "GetState", arguments),
                  &dbus_message_unref);
  if (message) dbus_message_set_serial(message.get(), 1);  // as sending would
  return message;
}

// A reply carrying `body`, made the way an application's answer arrives.
Message reply_of(GVariant* body) {
  Message request = call(nullptr);
  Message reply(dbus_message_new_method_return(request.get()), &dbus_message_unref);
  // Takes over the floating reference that g_variant_new and g_variant_parse return, so the body
  // is released once it has been appended.
  Value owned(g_variant_ref_sink(body), &g_variant_unref);
  // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions that
  // return void.
  EXPECT_TRUE(append_arguments(reply.get(), owned.get()));
  return reply;
}

// Each case is sent both ways: as a reply body read back with reply_body, and as the arguments of
// a call whose wire signature is checked.
TEST(Wire, EveryShapeTheTreeReadersUseComesBackAsSent) {
  struct Case {
    const char* type;
    const char* sample;
  };
  const std::vector<Case> cases = {
      {"(s)", "('Grüße ✓',)"},
      {"(au)", "([uint32 1, 4294967295, 0],)"},
      {"((iiii))", "((-5, 10, 800, 600),)"},
      {"(a(so))", "([(':1.5', objectpath '/org/a11y/atk/accessible/1'), (':1.5', '/a')],)"},
      {"(u)", "(uint32 7,)"},
      {"(a(sss))", "([('click', 'Clicks', '<Alt>c')],)"},
      {"(b)", "(true,)"},
      {"((so))", "((':1.9', objectpath '/org/a11y/atspi/null'),)"},
      {"(v)", "(<2.5>,)"},
      {"(ii)", "(0, 200)"},
      {"(iiu)", "(-1, 3, uint32 0)"},
      {"(ss)", "('org.a11y.atspi.Text', 'CharacterCount')"},
      {"(a{sv})", "({'toolkit': <'GTK'>, 'id': <int32 3>},)"},
      {"(xtdnqy)", "(int64 -9, uint64 9, 1.5, int16 -2, uint16 2, byte 0xff)"},
      {"(ag)", "(@ag [],)"},
  };
  for (const Case& c : cases) {
    const char* text = c.type;
    const char* sample = c.sample;
    SCOPED_TRACE(text);
    // Parsing against the case's type makes the sample's values take exactly that type; a sample
    // that does not fit gives nullptr, which the next assertion catches.
    GVariant* parsed = g_variant_parse(G_VARIANT_TYPE(text), sample, nullptr, nullptr, nullptr);
    ASSERT_NE(parsed, nullptr);
    Value sent(g_variant_ref_sink(parsed), &g_variant_unref);
    Message reply = reply_of(g_variant_ref(sent.get()));
    Value body(reply_body(reply.get(), G_VARIANT_TYPE(text)), &g_variant_unref);
    ASSERT_NE(body.get(), nullptr);
    EXPECT_TRUE(g_variant_equal(body.get(), sent.get())) << g_variant_print(body.get(), TRUE);
    // The call carries the same arguments under the same signature.
    Message request = call(g_variant_ref(sent.get()));
    ASSERT_NE(request.get(), nullptr);
    // The D-Bus signature lists the tuple's members without the enclosing parentheses, so "(iiu)"
    // travels as "iiu" and the parentheses are put back before comparing.
    EXPECT_EQ(std::string("(") + dbus_message_get_signature(request.get()) + ")", text);
  }
}

// The cases are an empty destination, a path without a leading slash, a path ending in a slash, an
// interface without a dot, a method name with a hyphen, and a destination with spaces; each must
// give nullptr.
TEST(Wire, BadNamesAndPathsGiveNoMessageInsteadOfEndingTheProcess) {
  struct Case {
    const char* destination;
    const char* path;
    const char* interface;
    const char* method;
  };
  for (const Case& c : {Case{"", "/a", "org.a.B", "M"}, Case{":1.5", "no-slash", "org.a.B", "M"}, Case{":1.5", "/a/", "org.a.B", "M"},
                        Case{":1.5", "/a", "nodot", "M"}, Case{":1.5", "/a", "org.a.B", "Bad-Name"},
                        Case{"not a name", "/a", "org.a.B", "M"}}) {
    SCOPED_TRACE(std::string(c.destination) + " " + c.path + " " + c.interface + " " + c.method);
    EXPECT_EQ(method_call(c.destination, c.path, c.interface, c.method, g_variant_new("(s)", "x")), nullptr);
  }
}

// reply_body yields nullptr for an error message, for no message at all and for a body of another
// type; a nullptr type accepts whatever body came.
TEST(Wire, ErrorsAndUnexpectedShapesReadAsNoAnswer) {
  Message request = call(nullptr);
  Message error(dbus_message_new_error(request.get(), DBUS_ERROR_NO_REPLY, "timed out"), &dbus_message_unref);
  EXPECT_EQ(reply_body(error.get(), nullptr), nullptr);
  EXPECT_EQ(reply_body(nullptr, nullptr), nullptr);
  Message reply = reply_of(g_variant_new("(u)", 3u));
  EXPECT_EQ(reply_body(reply.get(), G_VARIANT_TYPE("(s)")), nullptr);
  Value any(reply_body(reply.get(), nullptr), &g_variant_unref);
  ASSERT_NE(any.get(), nullptr);
  EXPECT_TRUE(g_variant_is_of_type(any.get(), G_VARIANT_TYPE("(u)")));
  // A method return with no arguments reads as the empty tuple "()", which is an answer, not
  // nullptr.
  Message empty(dbus_message_new_method_return(request.get()), &dbus_message_unref);
  Value nothing(reply_body(empty.get(), G_VARIANT_TYPE_UNIT), &g_variant_unref);
  EXPECT_NE(nothing.get(), nullptr);
}

TEST(Wire, TheWalksAnswersReadStraightFromTheirMessages) {
  Message text = reply_of(g_variant_new("(s)", "push button"));
  EXPECT_EQ(reply_text(text.get()), "push button");
  Message blank = reply_of(g_variant_new("(s)", ""));
  EXPECT_EQ(reply_text(blank.get()), "");  // an empty text is an answer too
  Message name = reply_of(g_variant_new("(v)", g_variant_new_string("Grüße ✓")));
  EXPECT_EQ(reply_text_property(name.get()), "Grüße ✓");
  Message states = reply_of(g_variant_parse(G_VARIANT_TYPE("(au)"), "([uint32 0x10, 0x2, 0x7],)", nullptr, nullptr, nullptr));
  // Only the array's first two words count, low word first: 0x10 | (2 << 32); the third word, 0x7,
  // is ignored.
  EXPECT_EQ(reply_states(states.get()), 0x10u | (std::uint64_t{2} << 32));
  Message no_states = reply_of(g_variant_parse(G_VARIANT_TYPE("(au)"), "(@au [],)", nullptr, nullptr, nullptr));
  // An empty state array reads as no states set, 0, not as a missing answer.
  EXPECT_EQ(reply_states(no_states.get()), 0u);
  Message box = reply_of(g_variant_new("((iiii))", -5, 10, 800, 600));
  EXPECT_EQ(reply_box(box.get()), (std::array<std::int32_t, 4>{-5, 10, 800, 600}));
  Message objects = reply_of(
      g_variant_parse(G_VARIANT_TYPE("(a(so))"), "([(':1.5', objectpath '/a/1'), (':1.6', '/b')],)", nullptr, nullptr, nullptr));
  using Objects = std::vector<std::pair<std::string, std::string>>;
  // Object paths come back as plain strings; the sample's '/b' is still parsed as an object path
  // because the type asks for one.
  EXPECT_EQ(reply_objects(objects.get()), (Objects{{":1.5", "/a/1"}, {":1.6", "/b"}}));
  Message none = reply_of(g_variant_parse(G_VARIANT_TYPE("(a(so))"), "(@a(so) [],)", nullptr, nullptr, nullptr));
  EXPECT_EQ(reply_objects(none.get()), Objects{});
  Message value = reply_of(g_variant_new("(v)", g_variant_new_double(2.5)));
  EXPECT_EQ(reply_double_property(value.get()), 2.5);
  Message count = reply_of(g_variant_new("(v)", g_variant_new_int32(3)));
  EXPECT_EQ(reply_int_property(count.get()), 3);

  // Near misses: another type, a value of another type in the variant, an error, no message.
  Message number = reply_of(g_variant_new("(u)", 3u));
  Message two = reply_of(g_variant_new("(ss)", "a", "b"));
  Message request = call(nullptr);
  Message error(dbus_message_new_error(request.get(), DBUS_ERROR_FAILED, "refused"), &dbus_message_unref);
  // Every reader must treat each of these as no answer: a body of another type, a body with
  // another count of members, an error, and a null message.
  for (DBusMessage* reply : {number.get(), two.get(), error.get(), static_cast<DBusMessage*>(nullptr)}) {
    SCOPED_TRACE(reply ? dbus_message_get_signature(reply) : "no message");
    EXPECT_FALSE(reply_text(reply));
    EXPECT_FALSE(reply_text_property(reply));
    EXPECT_FALSE(reply_states(reply));
    EXPECT_FALSE(reply_box(reply));
    EXPECT_FALSE(reply_objects(reply));
    EXPECT_FALSE(reply_double_property(reply));
    EXPECT_FALSE(reply_int_property(reply));
  }
  // The variant's content must match the reader: an int32 is neither text nor a double, a double
  // is not an int, and a "(v)" reply is not the "(s)" that reply_text reads.
  EXPECT_FALSE(reply_text_property(count.get()));
  EXPECT_FALSE(reply_double_property(count.get()));
  EXPECT_FALSE(reply_int_property(value.get()));
  EXPECT_FALSE(reply_text(name.get()));
}

}  // namespace
}  // namespace computer_use::a11y
