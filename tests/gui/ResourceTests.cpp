/*
 * Checks the embedded pictures and fonts. MorvaImageManager must decode each picture at its stated
 * size and share it through juce::ImageCache, keyed by the address of the embedded bytes. The
 * cached pictures must be let go once ImageManager::keepPicturesMs has passed without a manager
 * using them. The helpers read raw TrueType bytes, the process's resident anonymous memory from
 * /proc and an image's alpha, so the tests can confirm the product's own font loading, memory
 * release and BackgroundImage painting independently. The memory test releases the cache first and
 * pumps the message loop so timers get to run.
 */
#include "support/JuceTestEnvironment.h"

#include "gui/BackgroundImage.h"
#include "gui/Fonts.h"
#include "gui/MorvaImageManager.h"
#include "platform/Platform.h"

#include <BinaryData.h>

#include <fstream>
#include <string>

namespace
{
#if defined (__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ and Clang answers through __has_feature; any other compiler is
// taken as unsanitised. The flag only decides whether the memory bound is checked.
constexpr bool addressSanitized = true;
#elif defined (__has_feature)
constexpr bool addressSanitized = __has_feature (address_sanitizer);
#else
constexpr bool addressSanitized = false;
#endif

// The lookup succeeds only while an image decoded from that exact embedded array is still in the
// cache.
juce::int64 hashOf (const void* data)
{
    // The image cache's key for embedded bytes.
    return (juce::int64) (juce::pointer_sized_int) data;
}

// usWeightClass from a TrueType file's OS/2 table.
int weightClassOf (const char* data, int size)
{
    // TrueType stores integers big-endian. For example, the bytes 0x01 0x90 read as 400.
    auto u16 = [&] (int at) { return (int) (((juce::uint8) data[at] << 8) | (juce::uint8) data[at + 1]); };
    auto u32 = [&] (int at) { return (juce::uint32) ((u16 (at) << 16) | u16 (at + 2)); };
    // The table count sits at offset 4. Table records start at 12 and take 16 bytes each: tag,
    // checksum, offset at +8 and length. usWeightClass lies 4 bytes into the OS/2 table.
    const auto tables = u16 (4);
    for (int i = 0; i < tables; ++i)
    {
        const auto record = 12 + 16 * i;
        if (record + 16 <= size && std::memcmp (data + record, "OS/2", 4) == 0)
            return u16 ((int) u32 (record + 8) + 4);
    }
    // This is reached when no record within size carries the "OS/2" tag.
    return -1;
}

// This process's resident anonymous memory (heaps, pictures), KiB.
long residentAnonymousKiB()
{
    // The file exists only on Linux. Elsewhere, or if no RssAnon line is found, the result is -1.
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("RssAnon:", 0) == 0)
            return std::stol (line.substr (8));
    return -1;
}

// Every pixel's alpha is read through getPixelAt; any non-zero alpha fails the check.
bool isFullyTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace

TEST (Pictures, DecodeAtTheirStatedSizes)
{
    MorvaImageManager images;
    struct Expected { const juce::Image* image; int width, height; const char* what; };
    // getBackgroundImage and getMeterImage return pointers, so one table holds them alongside the
    // owned images.
    const Expected table[] = {
        { images.getBackgroundImage(), 2465, 450, "front plate" },
        { images.knobFilmstrip.get(), 250, 45000, "knob filmstrip" },
        { images.switchNormalImage.get(), 236, 236, "bright switch" },
        { images.switchDownImage.get(), 236, 236, "dark switch" },
        { images.getMeterImage (0), 709, 709, "meter frame" },
    };
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.what);
        ASSERT_NE (e.image, nullptr);
        ASSERT_TRUE (e.image->isValid());
        EXPECT_EQ (e.image->getWidth(), e.width);
        EXPECT_EQ (e.image->getHeight(), e.height);
    }

    const auto logo = juce::ImageFileFormat::loadFrom (BinaryData::logo_png, (size_t) BinaryData::logo_pngSize);
    EXPECT_EQ (logo.getWidth(), 1200);
    EXPECT_EQ (logo.getHeight(), 300);
}

TEST (Pictures, FilmstripHas180SquareFramesThatTurn)
{
    MorvaImageManager images;
    const auto& strip = *images.knobFilmstrip;
    ASSERT_EQ (strip.getHeight() % strip.getWidth(), 0);
    // 45000 / 250 = 180 frames, each as tall as the strip is wide.
    const auto frames = strip.getHeight() / strip.getWidth();
    EXPECT_EQ (frames, 180);

    // Every frame holds a knob (opaque centre, clear corner), and the pointer moves from frame to frame.
    const auto size = strip.getWidth();
    for (int f = 0; f < frames; f += 1)
    {
        // Frame f starts at row f * size. Its centre must be opaque and the pixel at (2, 2) near
        // its corner clear.
        EXPECT_EQ (strip.getPixelAt (size / 2, f * size + size / 2).getAlpha(), 255) << "frame " << f;
        EXPECT_EQ (strip.getPixelAt (2, f * size + 2).getAlpha(), 0) << "frame " << f;
    }
    const auto first = strip.getClippedImage ({ 0, 0, size, size });
    const auto last = strip.getClippedImage ({ 0, 179 * size, size, size });
    int differing = 0;
    // Every other pixel in both directions gives 125 x 125 = 15625 samples of the 250 square. More
    // than 100 differences between the first and last frame show that the pointer turned.
    for (int y = 0; y < size; y += 2)
        for (int x = 0; x < size; x += 2)
            differing += first.getPixelAt (x, y) != last.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 100);
}

TEST (Pictures, SecondManagerTakesEveryPictureFromTheCache)
{
    // The first manager fills the cache, and the lookup by the same key shows that the filmstrip
    // was stored there.
    MorvaImageManager first;
    const auto cached = juce::ImageCache::getFromHashCode (hashOf (BinaryData::Potiv2_png));
    ASSERT_TRUE (cached.isValid());

    MorvaImageManager second;
    // Equal pixel-data pointers mean one shared decoded image, not two decodes of the same bytes.
    EXPECT_EQ (first.knobFilmstrip->getPixelData(), second.knobFilmstrip->getPixelData());
    EXPECT_EQ (first.switchNormalImage->getPixelData(), second.switchNormalImage->getPixelData());
    EXPECT_EQ (first.switchDownImage->getPixelData(), second.switchDownImage->getPixelData());
    EXPECT_EQ (first.getBackgroundImage()->getPixelData(), second.getBackgroundImage()->getPixelData());
    EXPECT_EQ (first.getMeterImage (0)->getPixelData(), second.getMeterImage (0)->getPixelData());
    EXPECT_EQ (cached.getPixelData(), second.knobFilmstrip->getPixelData());
    // The bright and dark switches come from different bytes, so they must not share pixels.
    EXPECT_NE (first.switchNormalImage->getPixelData(), first.switchDownImage->getPixelData());
}

// Decoding the pictures frees blocks of several MiB, after which the allocator would keep for good what is freed
// later. Kept a while for an editor opened again soon, the pictures then go, and the memory with them.
TEST (Pictures, GoWithTheMemoryTheyTookOnceNoEditorHasNeededThemForAWhile)
{
    // Clearing the cache and returning freed memory first keeps earlier tests' leftovers out of
    // the baseline.
    juce::ImageCache::releaseUnusedImages(); // what earlier tests left
    Platform::returnFreeMemoryToSystem();
    const auto before = residentAnonymousKiB();
    {
        // Both managers are destroyed at the closing brace, leaving only the cache holding the
        // pictures.
        MorvaImageManager first, second; // two editors' sets
    }
    TestSupport::pumpMessages (100);
    EXPECT_TRUE (juce::ImageCache::getFromHashCode (hashOf (BinaryData::Potiv2_png)).isValid()) << "let go at once";

    // Waiting 1000 beyond keepPicturesMs gives the release timer time to fire before the lookup.
    TestSupport::pumpMessages (ImageManager::keepPicturesMs + 1000);
    EXPECT_FALSE (juce::ImageCache::getFromHashCode (hashOf (BinaryData::Potiv2_png)).isValid());
    if (! addressSanitized) // that allocator holds freed memory back in quarantine
        EXPECT_LT (residentAnonymousKiB() - before, 2048) << "KiB still resident";
}

TEST (Pictures, OneMeterFrameServesEveryIndex)
{
    MorvaImageManager images;
    // There is a single meter frame, and even the out-of-range indexes -1 and 1000 return the same
    // pointer.
    EXPECT_EQ (images.getNumMeterImages(), 1);
    const auto* frame = images.getMeterImage (0);
    for (int index : { 5, -1, 1000 })
        EXPECT_EQ (images.getMeterImage (index), frame) << index;
}

TEST (Pictures, BackgroundStretchesThePictureAndANullOnePaintsNothing)
{
    // A default juce::Image is null; the component must then paint nothing at all.
    KOV::BackgroundImage empty { juce::Image() };
    empty.setSize (200, 100);
    EXPECT_TRUE (isFullyTransparent (empty.createComponentSnapshot (empty.getLocalBounds())));

    // A two-colour picture, top half red and bottom half blue, stretched to a different shape.
    juce::Image picture (juce::Image::ARGB, 10, 10, true);
    picture.clear ({ 0, 0, 10, 5 }, juce::Colours::red);
    picture.clear ({ 0, 5, 10, 5 }, juce::Colours::blue);
    KOV::BackgroundImage background (picture);
    // A non-null cached component image means the painting is buffered instead of redrawn each
    // time.
    EXPECT_NE (background.getCachedComponentImage(), nullptr); // buffered
    background.setSize (300, 40);
    const auto shot = background.createComponentSnapshot (background.getLocalBounds());
    // Stretching 10 x 10 to 300 x 40 puts rows 0 to 19 in red and rows 20 to 39 in blue, so row 3
    // is red and row 36 is blue.
    EXPECT_EQ (shot.getPixelAt (290, 3), juce::Colours::red);
    EXPECT_EQ (shot.getPixelAt (5, 36), juce::Colours::blue);
}

TEST (Fonts, EmbeddedWeightsLoadAsRegularMediumAndSemibold)
{
    struct Expected { const char* data; int size; int weight; };
    const Expected files[] = {
        { BinaryData::ManropeRegular_ttf, BinaryData::ManropeRegular_ttfSize, 400 },
        { BinaryData::ManropeMedium_ttf, BinaryData::ManropeMedium_ttfSize, 500 },
        { BinaryData::ManropeSemiBold_ttf, BinaryData::ManropeSemiBold_ttfSize, 600 },
    };
    // 400, 500 and 600 are the OS/2 weight classes for regular, medium and semibold.
    for (const auto& f : files)
        EXPECT_EQ (weightClassOf (f.data, f.size), f.weight);

    const auto regular = KOV::getRegularTypeface();
    ASSERT_NE (regular, nullptr);
    EXPECT_EQ (regular->getName(), "Manrope");
    EXPECT_EQ (regular->getStyle(), "Regular");

    const auto medium = KOV::getMediumFont();
    ASSERT_NE (medium.getTypefacePtr(), nullptr);
    EXPECT_EQ (medium.getTypefacePtr()->getName(), "Manrope");
    EXPECT_EQ (medium.getTypefacePtr()->getStyle(), "Medium");

    const auto semibold = KOV::getSemiboldFont();
    ASSERT_NE (semibold.getTypefacePtr(), nullptr);
    EXPECT_EQ (semibold.getTypefacePtr()->getStyle(), "SemiBold");

    // Heavier weights draw wider text.
    EXPECT_LT (medium.getStringWidthFloat ("MORVEX Remote"), semibold.getStringWidthFloat ("MORVEX Remote"));
}

TEST (Fonts, EveryCallSharesOneTypefaceAtHeight14)
{
    const auto a = KOV::getMediumFont(), b = KOV::getMediumFont();
    // Both calls give fonts of height 14.
    EXPECT_FLOAT_EQ (a.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (b.getHeight(), 14.0f);
    EXPECT_EQ (a.getTypefacePtr(), b.getTypefacePtr());
    EXPECT_EQ (KOV::getSemiboldFont().getTypefacePtr(), KOV::getSemiboldFont().getTypefacePtr());
    EXPECT_NE (a.getTypefacePtr(), KOV::getSemiboldFont().getTypefacePtr());
    // Repeated calls return the same typeface pointer, so each weight is loaded once and then
    // reused.
    EXPECT_EQ (KOV::getRegularTypeface(), KOV::getRegularTypeface());

    // The typeface's own name and style, not a system fallback, reach the font.
    EXPECT_EQ (a.getTypefaceName(), "Manrope");
}
