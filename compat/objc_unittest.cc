/*
 * Checks the Objective-C runtime through its C functions and through messages: class and metaclass
 * structure, argument passing, nil receivers, overrides, reference counts, autorelease pools,
 * protocols, instance variables and Core Foundation bridging. Small C functions serve as method
 * bodies for classes built at run time, which are created on first use and then shared by the
 * tests. Deallocations are counted in one global that is never reset, so tests compare it with a
 * value saved beforehand. Misuse that ends the process is checked with death tests, which run the
 * statement in a child process.
 */
#include <objc/message.h>
#include <objc/runtime.h>

#include <CoreFoundation/CoreFoundation.h>
#include <stdarg.h>
#include <string.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "compat/internal/objc_runtime.h"
#include "compat/test_util.h"

namespace {

SEL Sel(const char* name) {
  return sel_registerName(name);
}

using compat::Send;

id NewPool() {
  return Send(objc_alloc(objc_getClass("NSAutoreleasePool")), "init");
}

// Copies the description out as UTF-8. At most 255 bytes fit, and used holds the number actually
// written, so the result does not depend on a terminating zero.
std::string DescriptionOf(id object) {
  CFStringRef text = reinterpret_cast<CFStringRef>(Send(object, "description"));
  char buffer[256] = {};
  CFIndex used = 0;
  CFStringGetBytes(text, CFRangeMake(0, CFStringGetLength(text)),
                   kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(buffer), sizeof(buffer) - 1, &used);
  return std::string(buffer, static_cast<size_t>(used));
}

// Arguments of every kind a caller passes: integers in registers, all eight
// vector registers, then integers, doubles and a structure on the stack.
struct Block {
  // At 24 bytes this is over the 16-byte limit for passing a structure in registers, so it goes on
  // the stack.
  long words[3];
};
// Two doubles come back in the two vector return registers, so a test can see whether both survive
// a send.
struct Doubles {
  double x, y;
};
// The integer counterpart: two longs come back in the two integer return registers.
struct Words {
  long a, b;
};

// Folds the arguments into two sums in which each has its own weight, so a lost, swapped or
// shifted argument changes the result. self, the selector and a1 to a4 use up the six integer
// registers, and d1 to d8 the eight vector ones, which pushes s1, s2 and block onto the stack.
Doubles Mix(id self,
            SEL,
            long a1,
            long a2,
            long a3,
            long a4,
            double d1,
            double d2,
            double d3,
            double d4,
            double d5,
            double d6,
            double d7,
            double d8,
            long s1,
            double s2,
            Block block) {
  // Each integer fills one decimal digit as long as it is between 0 and 9, so a wrong digit in the
  // sum points to the argument that went astray.
  const double integers = a1 + 10 * a2 + 100 * a3 + 1000 * a4 + 10000 * s1 +
                          100000 * block.words[0] + 1000000 * block.words[1] +
                          10000000 * block.words[2];
  // Weights are powers of two: with all nine doubles equal to 1 the sum is 255 + 256 = 511, and a
  // single one read as 0 leaves a gap that identifies it.
  const double floats = d1 + 2 * d2 + 4 * d3 + 8 * d4 + 16 * d5 + 32 * d6 +
                        64 * d7 + 128 * d8 + 256 * s2;
  return {integers, floats};
}

// A variadic method reads its floating-point arguments only when %al, which
// objc_msgSend must pass on, says how many vector registers hold them.
double SumDoubles(id self, SEL, int count, ...) {
  va_list args;
  va_start(args, count);
  double sum = 0;
  for (int i = 0; i < count; ++i)
    sum += va_arg(args, double);
  va_end(args);
  return sum;
}

// Both values are non-zero, so that a later nil send can be seen to clear both registers.
Words TwoWords(id self, SEL) {
  return {7, 9};
}

std::atomic<int> g_deallocs{0};
Class g_probe_class = nil;

int ProbeAnswer(id, SEL) {
  return 1;
}
int ProbeClassAnswer(id, SEL) {
  return 2;
}
// SubProbe inherits this method, so the superclass is looked up from g_probe_class. Starting from
// self's class would give Probe for a SubProbe instance and call this function again forever.
void ProbeDealloc(id self, SEL selector) {
  ++g_deallocs;
  objc_super super = {self, class_getSuperclass(g_probe_class)};
  reinterpret_cast<void (*)(objc_super*, SEL)>(objc_msgSendSuper)(&super,
                                                                  selector);
}

// Probe : NSObject, answering -answer (1) and +answer (2), counting its
// deallocations; SubProbe : Probe overrides -answer.
Class ProbeClass() {
  // The static makes registration happen once however many tests ask for the class; a second
  // attempt would find the name taken.
  static Class cls = [] {
    Class c = objc_allocateClassPair(objc_getClass("NSObject"), "Probe", 0);
    class_addMethod(c, Sel("answer"), reinterpret_cast<IMP>(ProbeAnswer),
                    "i@:");
    // Class methods live in the metaclass, which is the class of the class object. The same
    // selector can therefore have a different method here than for instances.
    class_addMethod(object_getClass(c), Sel("answer"),
                    reinterpret_cast<IMP>(ProbeClassAnswer), "i@:");
    class_addMethod(c, Sel("dealloc"), reinterpret_cast<IMP>(ProbeDealloc),
                    "v@:");
    // A selector is only a name to the runtime: its one colon does not limit how many arguments
    // the caller's cast passes to Mix.
    class_addMethod(c, Sel("mix:"), reinterpret_cast<IMP>(Mix), "");
    class_addMethod(c, Sel("sum:"), reinterpret_cast<IMP>(SumDoubles), "");
    class_addMethod(c, Sel("twoWords"), reinterpret_cast<IMP>(TwoWords), "");
    objc_registerClassPair(c);
    g_probe_class = c;
    return c;
  }();
  return cls;
}

// The lookup starts at Probe itself, not above it, so ProbeAnswer returns 1 and the result is 11.
// The receiver stays self.
int SubProbeAnswer(id self, SEL selector) {
  objc_super super = {self, ProbeClass()};
  return 10 + reinterpret_cast<int (*)(objc_super*, SEL)>(objc_msgSendSuper)(
                  &super, selector);
}

Class SubProbeClass() {
  static Class cls = [] {
    Class c = objc_allocateClassPair(ProbeClass(), "SubProbe", 0);
    class_addMethod(c, Sel("answer"), reinterpret_cast<IMP>(SubProbeAnswer),
                    "i@:");
    objc_registerClassPair(c);
    return c;
  }();
  return cls;
}

TEST(ObjcRuntimeTest, ClassesAndSelectors) {
  EXPECT_NE(objc_getClass("NSAutoreleasePool"), nil);
  EXPECT_NE(objc_getClass("NSFont"), nil);
  EXPECT_EQ(objc_getClass("NSNoSuchThing"), nil);
  // Equal names must give the same pointer, since selectors are compared by address and not by
  // text.
  EXPECT_EQ(sel_registerName("drain"), sel_registerName("drain"));
  EXPECT_NE(sel_registerName("drain"), sel_registerName("init"));
  EXPECT_STREQ(sel_getName(sel_registerName("init")), "init");
  std::string name = "a:freshly:made:selector:";
  SEL fresh = sel_registerName(name.c_str());
  name = "changed";  // The runtime keeps its own copy of the name.
  EXPECT_STREQ("a:freshly:made:selector:", sel_getName(fresh));
}

TEST(ObjcRuntimeTest, ClassesHaveMetaclassesUpToTheRoot) {
  Class object = objc_getClass("NSObject");
  Class font = objc_getClass("NSFont");
  Class meta = object_getClass(font);
  EXPECT_TRUE(class_isMetaClass(meta));
  EXPECT_FALSE(class_isMetaClass(font));
  EXPECT_EQ(meta, objc_getMetaClass("NSFont"));
  // A metaclass carries the same name as its class; only class_isMetaClass tells them apart by
  // query.
  EXPECT_STREQ("NSFont", class_getName(meta));
  EXPECT_EQ(object, class_getSuperclass(font));
  // Metaclasses inherit in parallel with their classes. This is what lets a class method of
  // NSObject be found from NSFont.
  EXPECT_EQ(object_getClass(object), class_getSuperclass(meta));
  // The root metaclass is the class of every metaclass, itself included,
  // and inherits from the root class.
  Class root_meta = object_getClass(object);
  EXPECT_EQ(root_meta, object_getClass(meta));
  EXPECT_EQ(root_meta, object_getClass(root_meta));
  EXPECT_EQ(object, class_getSuperclass(root_meta));
  EXPECT_EQ(nil, class_getSuperclass(object));
}

TEST(ObjcRuntimeTest, MessagesForwardEveryKindOfArgument) {
  id probe = Send(reinterpret_cast<id>(ProbeClass()), "new");
  const Block block = {{5, 6, 7}};
  using MixFn =
      Doubles (*)(id, SEL, long, long, long, long, double, double, double,
                  double, double, double, double, double, long, double, Block);
  // The first send misses the cache and goes through the runtime; the
  // second jumps from the cache. Both must deliver the same arguments.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // The arguments give 1 + 20 + 300 + 4000 + 40000 + 500000 + 6000000 + 70000000 = 76544321 for
    // the integers, and 511 for the doubles.
    Doubles result = reinterpret_cast<MixFn>(objc_msgSend)(
        probe, Sel("mix:"), 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, block);
    EXPECT_EQ(76544321.0, result.x);
    EXPECT_EQ(511.0, result.y);
    // The cast keeps the ellipsis so that the caller sets %al for the variadic call; 1 + 2 + 3 = 6
    // shows that it reached the method.
    EXPECT_EQ(6.0, (reinterpret_cast<double (*)(id, SEL, int, ...)>(
                       objc_msgSend)(probe, Sel("sum:"), 3, 1.0, 2.0, 3.0)));
    Words words = Send<Words>(probe, "twoWords");
    EXPECT_EQ(7, words.a);
    EXPECT_EQ(9, words.b);
  }
  Send(probe, "release");
}

TEST(ObjcRuntimeTest, MessagesToNilAnswerZeroInEveryReturnRegister) {
  id probe = Send(reinterpret_cast<id>(ProbeClass()), "new");
  // Leave non-zero values in the return registers before each nil send.
  EXPECT_EQ(7, Send<Words>(probe, "twoWords").a);
  Words words = Send<Words>(nil, "twoWords");
  EXPECT_EQ(0, words.a);
  EXPECT_EQ(0, words.b);
  const Block block = {{5, 6, 7}};
  using MixFn =
      Doubles (*)(id, SEL, long, long, long, long, double, double, double,
                  double, double, double, double, double, long, double, Block);
  // The result is dropped on purpose: the call is here to leave 76544321 and 511 in the vector
  // return registers, so zeros after the nil send cannot be leftovers.
  reinterpret_cast<MixFn>(objc_msgSend)(probe, Sel("mix:"), 1, 2, 3, 4, 1, 1, 1,
                                        1, 1, 1, 1, 1, 4, 1, block);
  Doubles doubles = reinterpret_cast<MixFn>(objc_msgSend)(
      nil, Sel("mix:"), 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, block);
  EXPECT_EQ(0.0, doubles.x);
  EXPECT_EQ(0.0, doubles.y);
  EXPECT_EQ(nil, Send(nil, "anything"));
  Send(probe, "release");
}

TEST(ObjcRuntimeTest, ClassAndInstanceMethodsAndOverrides) {
  id probe = Send(reinterpret_cast<id>(ProbeClass()), "new");
  id sub = Send(reinterpret_cast<id>(SubProbeClass()), "new");
  EXPECT_EQ(1, Send<int>(probe, "answer"));
  EXPECT_EQ(2, Send<int>(reinterpret_cast<id>(ProbeClass()), "answer"));
  // The subclass's method calls the superclass's through objc_msgSendSuper;
  // the class method is inherited.
  EXPECT_EQ(11, Send<int>(sub, "answer"));
  EXPECT_EQ(2, Send<int>(reinterpret_cast<id>(SubProbeClass()), "answer"));
  // Adding fails when the class itself already has the method, and leaves the old one in place.
  // The answer of 1 from late_probe below confirms that.
  EXPECT_FALSE(class_addMethod(ProbeClass(), Sel("answer"),
                               reinterpret_cast<IMP>(ProbeClassAnswer), ""));

  // A method added once the caches hold the inherited one takes over.
  Class late = objc_allocateClassPair(ProbeClass(), "LateProbe", 0);
  objc_registerClassPair(late);
  id late_probe = Send(reinterpret_cast<id>(late), "new");
  // This send also puts the inherited method in LateProbe's cache, which makes the next addition a
  // real test of the cache being renewed.
  EXPECT_EQ(1, Send<int>(late_probe, "answer"));
  // Succeeds because LateProbe only inherits the method; a method of a superclass does not count
  // as a duplicate.
  EXPECT_TRUE(class_addMethod(late, Sel("answer"),
                              reinterpret_cast<IMP>(ProbeClassAnswer), ""));
  EXPECT_EQ(2, Send<int>(late_probe, "answer"));

  EXPECT_TRUE(class_respondsToSelector(late, Sel("answer")));
  // Asking the metaclass asks about class methods, here the +answer inherited from Probe.
  EXPECT_TRUE(class_respondsToSelector(object_getClass(late), Sel("answer")));
  EXPECT_FALSE(class_respondsToSelector(late, Sel("noSuchMessage")));
  EXPECT_EQ(nullptr, class_getMethodImplementation(late, Sel("noSuchMessage")));
  for (id object : {probe, sub, late_probe})
    Send(object, "release");
}

TEST(ObjcRuntimeTest, NSObjectAnswersTheRootMessages) {
  Class probe_class = ProbeClass();
  Class sub_class = SubProbeClass();
  id sub = Send(reinterpret_cast<id>(sub_class), "new");
  id object_class = reinterpret_cast<id>(objc_getClass("NSObject"));

  EXPECT_EQ(reinterpret_cast<id>(sub_class), Send(sub, "class"));
  EXPECT_EQ(reinterpret_cast<id>(probe_class), Send(sub, "superclass"));
  EXPECT_EQ(reinterpret_cast<id>(sub_class),
            Send(reinterpret_cast<id>(sub_class), "class"));
  EXPECT_TRUE(Send<BOOL>(sub, "isKindOfClass:", probe_class));
  EXPECT_TRUE(Send<BOOL>(sub, "isKindOfClass:", object_class));
  // Unlike isKindOfClass:, this compares the exact class and does not walk up the superclasses.
  EXPECT_FALSE(Send<BOOL>(sub, "isMemberOfClass:", probe_class));
  EXPECT_FALSE(
      Send<BOOL>(sub, "isKindOfClass:", objc_getClass("NSAutoreleasePool")));
  EXPECT_TRUE(Send<BOOL>(sub, "respondsToSelector:", Sel("answer")));
  EXPECT_TRUE(Send<BOOL>(sub, "respondsToSelector:", Sel("retain")));
  EXPECT_FALSE(Send<BOOL>(sub, "respondsToSelector:", Sel("noSuchMessage")));
  // A class answers its class methods and NSObject's instance methods.
  EXPECT_TRUE(Send<BOOL>(reinterpret_cast<id>(sub_class),
                         "respondsToSelector:", Sel("alloc")));
  EXPECT_TRUE(Send<BOOL>(reinterpret_cast<id>(sub_class),
                         "isSubclassOfClass:", probe_class));
  EXPECT_TRUE(Send<BOOL>(reinterpret_cast<id>(sub_class),
                         "instancesRespondToSelector:", Sel("answer")));

  char address[32];
  // The description is expected to print the address just as %p does. 32 bytes are ample for a
  // 64-bit address with its prefix and terminator.
  snprintf(address, sizeof(address), "%p", static_cast<void*>(sub));
  EXPECT_EQ(std::string("<SubProbe: ") + address + ">", DescriptionOf(sub));
  EXPECT_EQ("SubProbe", DescriptionOf(reinterpret_cast<id>(sub_class)));
  EXPECT_TRUE(Send<BOOL>(sub, "isEqual:", sub));
  EXPECT_FALSE(Send<BOOL>(sub, "isEqual:", object_class));
  Send(sub, "release");
}

TEST(ObjcRuntimeTest, ReferencesAreCountedAndTheLastReleaseDeallocates) {
  id probe = Send(reinterpret_cast<id>(ProbeClass()), "new");
  const int before = g_deallocs;
  // new hands over one reference. The count then goes to 2 with retain, 3 with CFRetain, and back
  // down to 1 before the check that nothing was deallocated.
  EXPECT_EQ(1u, Send<unsigned long>(probe, "retainCount"));
  EXPECT_EQ(probe, Send(probe, "retain"));
  CFRetain(probe);  // Core Foundation counts the same references.
  EXPECT_EQ(3, CFGetRetainCount(probe));
  CFRelease(probe);
  Send(probe, "release");
  EXPECT_EQ(before, g_deallocs);
  // Gives up the last reference, so probe must not be used after this line.
  Send(probe, "release");
  EXPECT_EQ(before + 1, g_deallocs);

  // Classes are never freed: their references are not counted.
  id cls = reinterpret_cast<id>(ProbeClass());
  // Two releases exceed any single reference the class could have had, yet it must still create
  // working instances.
  Send(cls, "release");
  Send(cls, "release");
  id again = Send(cls, "new");
  EXPECT_EQ(1, Send<int>(again, "answer"));
  Send(again, "release");
}

TEST(ObjcRuntimeTest, AutoreleasedObjectsGoWithTheirPool) {
  const int before = g_deallocs;
  id outer = NewPool();
  id kept =
      Send(Send(reinterpret_cast<id>(ProbeClass()), "new"), "autorelease");
  id inner = NewPool();
  // Autoreleased objects go to the innermost open pool, so this one and the next belong to inner,
  // while kept belongs to outer.
  Send(Send(reinterpret_cast<id>(ProbeClass()), "new"), "autorelease");
  Send(Send(reinterpret_cast<id>(SubProbeClass()), "new"), "autorelease");
  Send(inner, "drain");
  // Both objects are counted once, the SubProbe one through the dealloc it inherits.
  EXPECT_EQ(before + 2, g_deallocs);
  EXPECT_EQ(1, Send<int>(kept, "answer"));  // Still held by the outer pool.
  Send(outer, "drain");
  EXPECT_EQ(before + 3, g_deallocs);
}

TEST(ObjcRuntimeTest, PoolsNestAndDrainInnerOnes) {
  id outer = NewPool();
  ASSERT_NE(outer, nil);
  id inner = NewPool();
  ASSERT_NE(inner, nil);
  EXPECT_NE(inner, outer);
  // Draining the outer pool drains the inner one with it (no leak for the
  // leak checker to find); a fresh pool works afterwards.
  Send(outer, "drain");
  // Releasing a pool closes it just as drain does.
  Send(NewPool(), "release");
}

TEST(ObjcRuntimeTest, PoolsOpenedAfterADrainNestAsBefore) {
  // A thread reuses the objects of drained pools: a pool opened after a
  // drain must still be the innermost one and go with its outer pool.
  id outer = NewPool();
  // Several rounds give the runtime the chance to hand back a drained pool's object; it must never
  // be the one still open as outer.
  for (int i = 0; i < 8; ++i) {
    id inner = NewPool();
    ASSERT_NE(inner, nil);
    EXPECT_NE(inner, outer);
    Send(inner, "drain");
  }
  id first = NewPool();
  id second = NewPool();
  EXPECT_NE(first, second);
  Send(outer, "drain");
  // All three went with the outer pool: none is open any more.
  EXPECT_DEATH(Send(second, "drain"), "not open on this thread");
}

TEST(ObjcRuntimeTest, ProtocolsAreMadeAtRunTime) {
  EXPECT_EQ(nullptr, objc_getProtocol("Answering"));
  Protocol* answering = objc_allocateProtocol("Answering");
  ASSERT_NE(nullptr, answering);
  // The name is taken from allocation on, even though lookup does not find it before registration.
  EXPECT_EQ(nullptr, objc_allocateProtocol("Answering"));
  // The two flags say that the method is required and is an instance method. Descriptions have to
  // be added before registration, which closes the protocol to changes.
  protocol_addMethodDescription(answering, Sel("answer"), "i@:", YES, YES);
  // Not found by name until registered.
  EXPECT_EQ(nullptr, objc_getProtocol("Answering"));
  objc_registerProtocol(answering);
  EXPECT_EQ(answering, objc_getProtocol("Answering"));
  EXPECT_STREQ("Answering", protocol_getName(answering));
  objc_method_description description =
      protocol_getMethodDescription(answering, Sel("answer"), YES, YES);
  EXPECT_EQ(Sel("answer"), description.name);
  EXPECT_STREQ("i@:", description.types);
  // The flags are part of the lookup: asking for an optional method finds nothing, and the
  // returned description has a null name.
  EXPECT_EQ(
      nullptr,
      protocol_getMethodDescription(answering, Sel("answer"), NO, YES).name);

  // A protocol that incorporates another conforms to it.
  Protocol* loud = objc_allocateProtocol("LoudAnswering");
  protocol_addProtocol(loud, answering);
  objc_registerProtocol(loud);
  EXPECT_TRUE(protocol_conformsToProtocol(loud, answering));
  EXPECT_FALSE(protocol_conformsToProtocol(answering, loud));

  Class cls = objc_allocateClassPair(ProbeClass(), "AnsweringProbe", 0);
  objc_registerClassPair(cls);
  Class sub = objc_allocateClassPair(cls, "AnsweringSubProbe", 0);
  objc_registerClassPair(sub);
  EXPECT_TRUE(class_addProtocol(cls, loud));  // After registration.
  // The second call reports that the class already adopts the protocol.
  EXPECT_FALSE(class_addProtocol(cls, loud));
  // cls adopted only loud; it conforms to answering because loud incorporates it.
  EXPECT_TRUE(class_conformsToProtocol(cls, answering));
  // The class function asks the class alone; the message asks its
  // superclasses too.
  EXPECT_FALSE(class_conformsToProtocol(sub, answering));
  id object = Send(reinterpret_cast<id>(sub), "new");
  EXPECT_TRUE(Send<BOOL>(object, "conformsToProtocol:", answering));
  EXPECT_TRUE(
      Send<BOOL>(reinterpret_cast<id>(sub), "conformsToProtocol:", loud));
  EXPECT_FALSE(Send<BOOL>(Send(reinterpret_cast<id>(ProbeClass()), "class"),
                          "conformsToProtocol:", answering));
  Send(object, "release");
  // Protocols are objects that live for the whole process.
  Send(reinterpret_cast<id>(answering), "release");
  EXPECT_EQ(answering, objc_getProtocol("Answering"));
}

TEST(ObjcRuntimeTest, ClassPairsCarryInstanceVariables) {
  // A name that belongs to an existing class cannot be allocated again.
  EXPECT_EQ(nil,
            objc_allocateClassPair(objc_getClass("NSObject"), "NSFont", 0));
  Class cls = objc_allocateClassPair(objc_getClass("NSObject"), "Counter", 16);
  ASSERT_NE(nil, cls);
  EXPECT_EQ(nil, objc_getClass("Counter"));  // Not registered yet.
  EXPECT_EQ(nil,
            objc_allocateClassPair(objc_getClass("NSObject"), "Counter", 0));
  // Alignment is given as a power of two: 0 means 1 byte, and the 3 used for count means 8.
  EXPECT_TRUE(class_addIvar(cls, "flag", 1, 0, "c"));
  EXPECT_TRUE(class_addIvar(cls, "count", sizeof(long), 3, "q"));
  EXPECT_FALSE(class_addIvar(cls, "count", sizeof(long), 3, "q"));
  objc_registerClassPair(cls);
  EXPECT_EQ(cls, objc_getClass("Counter"));
  // Registration fixes the instance layout, so later additions are refused.
  EXPECT_FALSE(class_addIvar(cls, "late", 1, 0, "c"));

  const size_t header = class_getInstanceSize(objc_getClass("NSObject"));
  EXPECT_EQ(static_cast<ptrdiff_t>(header),
            ivar_getOffset(class_getInstanceVariable(cls, "flag")));
  const ptrdiff_t count_offset =
      ivar_getOffset(class_getInstanceVariable(cls, "count"));
  // flag takes the first byte after the header, and count is moved up to the next multiple of 8.
  // With its own 8 bytes, that makes the instance 16 bytes larger than the header.
  EXPECT_EQ(static_cast<ptrdiff_t>(header + 8), count_offset);
  EXPECT_EQ(header + 16, class_getInstanceSize(cls));

  // Asks for 8 bytes beyond the instance size. They start where object_getIndexedIvars points, so
  // filling them must leave count untouched.
  id object = class_createInstance(cls, 8);
  long* count =
      reinterpret_cast<long*>(reinterpret_cast<char*>(object) + count_offset);
  EXPECT_EQ(0, *count);  // Instances start zero-filled.
  *count = 41;
  memset(object_getIndexedIvars(object), 0xAB, 8);  // Inside the allocation.
  EXPECT_EQ(41, *count);
  Send(object, "release");

  Class scratch =
      objc_allocateClassPair(objc_getClass("NSObject"), "Scratch", 0);
  objc_registerClassPair(scratch);
  // Disposing frees the name as well, which is why the pair can be allocated again below. No
  // instance of the class may exist at this point.
  objc_disposeClassPair(scratch);
  EXPECT_EQ(nil, objc_getClass("Scratch"));
  EXPECT_NE(nil,
            objc_allocateClassPair(objc_getClass("NSObject"), "Scratch", 0));
}

TEST(ObjcRuntimeTest, CoreFoundationObjectsShareTheObjectHeader) {
  CFStringRef string =
      CFStringCreateWithCString(nullptr, "bridged", kCFStringEncodingUTF8);
  id object = reinterpret_cast<id>(const_cast<__CFString*>(string));
  // {class pointer, 8 information bytes, reference count}.
  auto* header = compat::internal::HeaderOf(object);
  // The layout must match in memory, since both libraries reach the same fields through the same
  // pointer.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(object) + 8, &header->type_flags);
  EXPECT_EQ(reinterpret_cast<char*>(object) + 16,
            reinterpret_cast<char*>(&header->references));
  EXPECT_STREQ("__NSCFString", object_getClassName(object));
  EXPECT_TRUE(Send<BOOL>(object, "isKindOfClass:", objc_getClass("NSString")));
  Send(object, "retain");
  // One reference from creation and one from the retain message: both interfaces read the same
  // count.
  EXPECT_EQ(2, CFGetRetainCount(string));
  EXPECT_EQ(2u, Send<unsigned long>(object, "retainCount"));
  Send(object, "release");
  CFRelease(string);
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others. The expected messages
// are regular expressions, so brackets and the plus sign are escaped; minus marks an instance
// receiver and plus a class.
TEST(ObjcRuntimeDeathTest, MisuseEndsTheProcess) {
  EXPECT_DEATH(Send(NewPool(), "autorelease"), "cannot be autoreleased");
  EXPECT_DEATH(
      Send(Send(reinterpret_cast<id>(ProbeClass()), "new"), "noSuchMessage"),
      "unrecognized selector -\\[Probe noSuchMessage\\]");
  EXPECT_DEATH(Send(reinterpret_cast<id>(ProbeClass()), "noSuchMessage"),
               "unrecognized selector \\+\\[Probe noSuchMessage\\]");
  EXPECT_DEATH(
      {
        id pool = NewPool();
        Send(pool, "drain");
        Send(NewPool(), "drain");
        id stale = objc_alloc(objc_getClass("NSAutoreleasePool"));
        Send(stale, "drain");
      },
      "not open on this thread");
  // A pool drained twice: the second drain finds it closed.
  EXPECT_DEATH(
      {
        id pool = NewPool();
        Send(pool, "drain");
        Send(pool, "drain");
      },
      "not open on this thread");
}

}  // namespace
