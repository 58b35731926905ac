#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "imageio/ImageFile.h"
#include "imageio/ImageHeader.h"
#include "support/TestSupport.h"

namespace {

// The image read, or an empty Mat when reading failed.
cv::Mat readImage(const std::string& path, bool colour) {
    cv::Mat image;
    readImageFile(path, colour, image);
    return image;
}

// One PNG layout: colour type, bit depth, interlacing, and whether it
// carries a tRNS chunk.
struct PngLayout {
    const char* name;
    int colourType;
    int depth;
    bool interlaced;
    bool transparency;
};

// Writes a PNG of the layout filled with seeded random samples, through
// libpng directly, so every layout can be made.
void writeLayout(const std::string& path, const PngLayout& layout, int width, int height) {
    std::mt19937 random(7);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, layout.depth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(1u << std::min(layout.depth, 8));
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (png_color& c : palette)
            c = {static_cast<png_byte>(random()), static_cast<png_byte>(random()),
                 static_cast<png_byte>(random())};
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    std::vector<png_byte> alphas(palette.size(), 128);
    png_color_16 transparent{0, 10, 20, 30, 40};
    if (layout.transparency)
        png_set_tRNS(png, info, alphas.data(), layout.colourType == PNG_COLOR_TYPE_PALETTE ? 3 : 0,
                     &transparent);
    png_write_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(rowBytes));
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        for (png_byte& b : row)
            b = static_cast<png_byte>(random());
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

const PngLayout kLayouts[] = {
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
    {"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4, true, false},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, false, true},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true, true},
};

cv::Mat openCvRead(const std::string& path, bool colour) {
    return cv::imread(
        path, (colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION);
}

}  // namespace

// Every PNG layout reads, in colour and in grey, to exactly the pixels
// OpenCV's reader gives.
TEST(ImageFile, PngLayoutsReadAsOpenCvReadsThem) {
    TempDir dir;
    for (const PngLayout& layout : kLayouts) {
        const std::string path = dir.file(std::string(layout.name) + ".png");
        writeLayout(path, layout, 67, 41);
        for (const bool colour : {true, false}) {
            const cv::Mat expected = openCvRead(path, colour);
            ASSERT_FALSE(expected.empty()) << layout.name;
            const cv::Mat read = readImage(path, colour);
            ASSERT_EQ(read.type(), expected.type()) << layout.name << " colour " << colour;
            ASSERT_EQ(read.size(), expected.size()) << layout.name;
            EXPECT_EQ(matBytes(read), matBytes(expected)) << layout.name << " colour " << colour;
        }
    }
}

TEST(ImageFile, PngWritesReadBackUnchanged) {
    TempDir dir;
    cv::Mat colour(29, 53, CV_8UC3), grey(29, 53, CV_8UC1);
    cv::randu(colour, 0, 256);
    cv::randu(grey, 0, 256);
    for (const auto& [name, image] : {std::pair{"c.png", colour}, std::pair{"g.PNG", grey}}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(writeImageFile(path, image)) << name;
        const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(back.type(), image.type()) << name;
        EXPECT_EQ(matBytes(back), matBytes(image)) << name;
    }
    // Four channels are not ours to encode: the codecs module writes them.
    const cv::Mat bgra(5, 7, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    ASSERT_TRUE(writeImageFile(dir.file("a.png"), bgra));
    EXPECT_EQ(matBytes(cv::imread(dir.file("a.png"), cv::IMREAD_UNCHANGED)), matBytes(bgra));
}

// Other formats go through the codecs module both ways.
TEST(ImageFile, OtherFormatsGoThroughTheCodecsModule) {
    TempDir dir;
    cv::Mat image(31, 45, CV_8UC3);
    cv::randu(image, 0, 256);
    for (const char* name : {"x.bmp", "x.tif", "x.jpg", "x.ppm"}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(writeImageFile(path, image)) << name;
        for (const bool colour : {true, false})
            EXPECT_EQ(matBytes(readImage(path, colour)), matBytes(openCvRead(path, colour)))
                << name << " colour " << colour;
    }
    EXPECT_EQ(matBytes(readImage(dir.file("x.bmp"), true)), matBytes(image));
    EXPECT_FALSE(writeImageFile(dir.file("x.unknownformat"), image));
}

TEST(ImageFile, DamagedPngIsNotAnImage) {
    TempDir dir;
    cv::Mat image(40, 40, CV_8UC3);
    cv::randu(image, 0, 256);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(cv::imencode(".png", image, bytes));
    bytes[bytes.size() / 2] ^= 0x55;  // inside the image data: its checksum fails
    std::ofstream(dir.file("damaged.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    for (bool colour : {true, false}) {
        cv::Mat image;
        const Status read = readImageFile(dir.file("damaged.png"), colour, image);
        EXPECT_EQ(read.code(), StatusCode::Damaged);
        EXPECT_NE(read.reason().find("damaged.png"), std::string::npos) << read.reason();
        EXPECT_TRUE(image.empty());
    }
}

// Every seed of the PNG fuzzer is a valid PNG that reads as OpenCV reads it.
TEST(PngFuzzCorpus, EverySeedReadsAsOpenCvReadsIt) {
    const std::filesystem::path corpus =
        std::filesystem::path(QUILLFEN_SOURCE_DIR) / "tests/fuzz/png_corpus";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        for (const bool colour : {true, false}) {
            const cv::Mat expected = openCvRead(entry.path().string(), colour);
            ASSERT_FALSE(expected.empty()) << entry.path();
            EXPECT_EQ(matBytes(readImage(entry.path().string(), colour)), matBytes(expected))
                << entry.path() << " colour " << colour;
        }
        ++seeds;
    }
    EXPECT_GE(seeds, 20);
}

// The size in each format's header is the size its encoder wrote, and no
// prefix of a header is misread: cut short, it gives the size or nothing.
TEST(ImageHeader, ReadsTheDeclaredSizeOfEveryFormat) {
    cv::Mat image(31, 45, CV_8UC3);
    cv::randu(image, 0, 256);
    const ImageDimensions size{45, 31};
    cv::Mat grey(31, 45, CV_8UC1);
    cv::randu(grey, 0, 256);
    for (const char* extension : {".png", ".jpg", ".bmp", ".tif", ".webp", ".ppm", ".pgm"}) {
        std::vector<std::uint8_t> bytes;
        const bool pgm = std::string(extension) == ".pgm";
        ASSERT_TRUE(cv::imencode(extension, pgm ? grey : image, bytes)) << extension;
        EXPECT_EQ(readImageHeaderSize(bytes.data(), bytes.size()), size) << extension;
        for (std::size_t cut = 0; cut < std::min<std::size_t>(bytes.size(), 700); ++cut) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + cut);
            const auto read = readImageHeaderSize(prefix.data(), prefix.size());
            EXPECT_TRUE(!read || *read == size) << extension << " cut at " << cut;
        }
    }
    for (const char* extension : {".png", ".jpg", ".bmp", ".tif", ".webp", ".ppm"}) {
        const auto bytes = headerOnlyImage(extension, 40000, 30000);
        EXPECT_EQ(readImageHeaderSize(bytes.data(), bytes.size()), (ImageDimensions{40000, 30000}))
            << extension;
    }
    const std::uint8_t garbage[] = "GIF89a not a format read here";
    EXPECT_EQ(readImageHeaderSize(garbage, sizeof garbage), std::nullopt);
    EXPECT_EQ(readImageHeaderSize(nullptr, 0), std::nullopt);
}

// A file declaring another size than expected, or more pixels than may be
// decoded, is refused from its header: these have no pixel data at all, so
// a decoder would only have called them damaged.
TEST(ImageFile, WrongOrOversizedHeadersAreRefusedBeforeDecoding) {
    TempDir dir;
    for (const char* extension : {".png", ".jpg", ".bmp", ".tif", ".webp", ".ppm"}) {
        const std::string path = dir.file(std::string("huge") + extension);
        writeBytes(path, headerOnlyImage(extension, 32768, 32768));
        cv::Mat image;
        ImageLimits trimap;
        trimap.expectedSize = cv::Size(64, 48);
        trimap.role = "trimap";
        const Status wrong = readImageFile(path, false, image, trimap);
        EXPECT_EQ(wrong.code(), StatusCode::WrongSize) << extension << ": " << wrong.reason();
        EXPECT_EQ(wrong.reason(), "the trimap is 32768x32768, the image 64x48");
        ImageLimits small;
        small.maxDecodedBytes = 2u << 30;  // the grey image fits, the colour one not
        const Status colour = readImageFile(path, true, image, small);
        EXPECT_EQ(colour.code(), StatusCode::OutOfMemory) << extension << ": " << colour.reason();
        EXPECT_NE(colour.reason().find(path), std::string::npos) << colour.reason();
        EXPECT_EQ(readImageFile(path, false, image, small).code(), StatusCode::Damaged)
            << extension;
        EXPECT_TRUE(image.empty());
    }
    // The size is the one the decoder would read: chunks may come before
    // the PNG header chunk.
    std::vector<std::uint8_t> leading = headerOnlyImage(".png", 32768, 32768);
    std::vector<std::uint8_t> chunk;
    appendPngChunk(chunk, "quIl", std::vector<std::uint8_t>(100, 'o'), 100);
    leading.insert(leading.begin() + 8, chunk.begin(), chunk.end());
    writeBytes(dir.file("leading.png"), leading);
    cv::Mat image;
    ImageLimits trimap;
    trimap.expectedSize = cv::Size(64, 48);
    EXPECT_EQ(readImageFile(dir.file("leading.png"), false, image, trimap).code(),
              StatusCode::WrongSize);
    // By default, the limit is what this process could ever have.
    for (const char* extension : {".png", ".tif"}) {
        const std::string absurd = dir.file(std::string("absurd") + extension);
        writeBytes(absurd, headerOnlyImage(extension, 1000000, 1000000));
        EXPECT_EQ(readImageFile(absurd, true, image).code(), StatusCode::OutOfMemory) << extension;
    }
    EXPECT_GT(memoryCeilingBytes(), 1u << 20);
}

// A decoded image is held to the limits as well: a size taken from the
// header never stands in for the real one.
TEST(ImageFile, DecodedImagesAreCheckedAgainstTheLimits) {
    TempDir dir;
    const std::string path = writeImage(dir, "small.png", cv::Mat(48, 64, CV_8UC1, cv::Scalar(9)));
    cv::Mat image;
    ImageLimits limits;
    limits.expectedSize = cv::Size(64, 48);
    ASSERT_TRUE(readImageFile(path, false, image, limits));
    EXPECT_EQ(image.size(), cv::Size(64, 48));
    limits.maxDecodedBytes = 64 * 48 - 1;
    EXPECT_EQ(readImageFile(path, false, image, limits).code(), StatusCode::OutOfMemory);
    limits.maxDecodedBytes = 64 * 48;
    EXPECT_TRUE(readImageFile(path, false, image, limits));
    EXPECT_EQ(readImageFile(path, true, image, limits).code(), StatusCode::OutOfMemory);
}

// A PNG chunk whose length field claims about 2 GB costs no more than a few
// MB before the file is refused, whatever the chunk; a valid file carrying
// text and unknown chunks reads as it did.
TEST(ImageFile, PngChunkLengthsClaimingGigabytesCostLittle) {
    if (peakMemoryGrowthKb([] {}) < 0) GTEST_SKIP() << "the peak memory cannot be reset here";
    TempDir dir;
    const std::vector<std::uint8_t> header = headerOnlyImage(".png", 4, 4);
    for (const char* type :
         {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "pCAL", "sCAL", "quIl"}) {
        std::vector<std::uint8_t> bytes = header;
        appendPngChunk(bytes, type, {'k', 0, 0, 0}, 0x7ffffff0u);
        const std::string path = dir.file(std::string(type) + ".png");
        writeBytes(path, bytes);
        Status status;
        const long growth = peakMemoryGrowthKb([&] {
            cv::Mat image;
            status = readImageFile(path, true, image);
        });
        EXPECT_EQ(status.code(), StatusCode::Damaged) << type;
        EXPECT_LT(growth, 64 * 1024) << type << ": " << growth << " kB";
    }

    cv::Mat pixels(20, 30, CV_8UC3);
    cv::randu(pixels, 0, 256);
    std::vector<std::uint8_t> encoded;
    ASSERT_TRUE(cv::imencode(".png", pixels, encoded));
    // Before IEND: a 1 MB text chunk and a 1 MB unknown one.
    std::vector<std::uint8_t> annotated(encoded.begin(), encoded.end() - 12);
    const std::vector<std::uint8_t> text = [] {
        // "Comment", its terminating zero, then the text.
        std::vector<std::uint8_t> t(1 << 20, 'x');
        const char keyword[] = "Comment";
        std::copy(keyword, keyword + sizeof keyword, t.begin());
        return t;
    }();
    appendPngChunk(annotated, "tEXt", text, static_cast<std::uint32_t>(text.size()));
    appendPngChunk(annotated, "quIl", text, static_cast<std::uint32_t>(text.size()));
    annotated.insert(annotated.end(), encoded.end() - 12, encoded.end());
    writeBytes(dir.file("annotated.png"), annotated);
    EXPECT_EQ(matBytes(readImage(dir.file("annotated.png"), true)), matBytes(pixels));
}

// Files far larger than their images: nothing is read whole. Over the
// largest image file read, a file is refused unread; under it, a header that
// is not an image's ends the read at once, whatever follows.
TEST(ImageFile, HugeFilesAreRefusedWithoutReadingThem) {
    if (peakMemoryGrowthKb([] {}) < 0) GTEST_SKIP() << "the peak memory cannot be reset here";
    TempDir dir;
    const std::vector<std::uint8_t> header = headerOnlyImage(".png", 4, 4);
    const std::vector<std::uint8_t> nothing(1, 0);
    struct Case {
        const char* name;
        std::uint64_t size;
        bool pngHeader;
        StatusCode expected;
    };
    const Case cases[] = {
        {"3 GB of nothing", 3ull << 30, false, StatusCode::Unsupported},
        {"3 GB behind a PNG header", 3ull << 30, true, StatusCode::Unsupported},
        {"1.5 GB of nothing", 3ull << 29, false, StatusCode::Damaged},
        {"1.5 GB behind a PNG header", 3ull << 29, true, StatusCode::Damaged},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("huge.png");
        writeBytes(path, c.pngHeader ? header : nothing);
        std::filesystem::resize_file(path, c.size);  // sparse: costs no disk
        Status status;
        const long growth = peakMemoryGrowthKb([&] {
            cv::Mat image;
            status = readImageFile(path, true, image);
        });
        EXPECT_EQ(status.code(), c.expected) << c.name << ": " << status.reason();
        EXPECT_LT(growth, 64 * 1024) << c.name << ": " << growth << " kB";
        std::filesystem::remove(path);
    }
}

// A file cut short is refused in every format, JPEG included (whose decoder
// would fill the missing part with grey and call it a success).
TEST(ImageFile, TruncatedFilesAreRefused) {
    TempDir dir;
    cv::Mat image(120, 160, CV_8UC3);
    cv::randu(image, 0, 256);
    struct Case {
        const char* extension;
        double kept;  // the part of the file kept
    };
    for (const Case c : {Case{".png", 0.5}, Case{".jpg", 0.5}, Case{".jpg", 0.9}, Case{".bmp", 0.5},
                         Case{".tif", 0.5}, Case{".webp", 0.5}, Case{".ppm", 0.5}}) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(cv::imencode(c.extension, image, bytes));
        bytes.resize(static_cast<std::size_t>(bytes.size() * c.kept));
        const std::string path = dir.file(std::string("cut") + c.extension);
        writeBytes(path, bytes);
        for (const bool colour : {true, false}) {
            cv::Mat read;
            const Status status = readImageFile(path, colour, read);
            EXPECT_EQ(status.code(), StatusCode::Damaged)
                << c.extension << " kept " << c.kept << ": " << status.reason();
            EXPECT_TRUE(read.empty());
        }
    }
    // Without its last two bytes (the end-of-image marker) a JPEG is cut short too.
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", image, jpeg));
    writeBytes(dir.file("whole.jpg"), jpeg);
    EXPECT_EQ(matBytes(readImage(dir.file("whole.jpg"), true)),
              matBytes(openCvRead(dir.file("whole.jpg"), true)));
    jpeg.resize(jpeg.size() - 2);
    writeBytes(dir.file("noend.jpg"), jpeg);
    EXPECT_TRUE(readImage(dir.file("noend.jpg"), true).empty());
}

namespace {

// The permission bits of a file.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string textOf(const std::string& path) {
    const auto bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

// The folder's entries other than those named.
std::set<std::string> othersIn(const TempDir& dir, const std::set<std::string>& named) {
    std::set<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (!named.count(entry.path().filename().string()))
            others.insert(entry.path().filename().string());
    return others;
}

}  // namespace

// Links planted where the temporary used to be made (a predictable name) are
// neither followed nor left in the target's place; a target that is itself a
// link is followed: the file it points to is replaced and the link stays.
TEST(AtomicWrite, PlantedLinksAreNeitherFollowedNorKept) {
    TempDir dir;
    const std::string victim = dir.file("victim"), out = dir.file("out.png");
    std::ofstream(victim) << "precious";
    for (const std::string& name : {out + ".tmp" + std::to_string(::getpid()), out + ".tmp"})
        ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
    const cv::Mat image(3, 4, CV_8UC1, cv::Scalar(7));
    ASSERT_TRUE(writeImageFile(out, image));
    EXPECT_EQ(textOf(victim), "precious");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out)));
    EXPECT_EQ(matBytes(readImage(out, false)), matBytes(image));

    const std::string link = dir.file("link.png");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(link, "new", 3));
    EXPECT_EQ(textOf(victim), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
}

// A replaced file keeps its permission bits; a new one gets the umask's.
TEST(AtomicWrite, ReplacedFilesKeepTheirPermissions) {
    TempDir dir;
    const std::string path = dir.file("out.qfp");
    for (const unsigned mode : {0600u, 0640u, 0444u, 0755u}) {
        std::ofstream(path) << "old";
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(writeFileAtomically(path, "new", 3)) << std::oct << mode;
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(textOf(path), "new");
        std::filesystem::remove(path);
    }
    const mode_t saved = ::umask(0027);
    ASSERT_TRUE(writeFileAtomically(path, "new", 3));
    ::umask(saved);
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_TRUE(othersIn(dir, {"out.qfp"}).empty());
}

// A failed save leaves the target as it was and no temporary behind; a save
// killed half-way leaves only a dot-file named after the target with a
// random suffix, never the same twice.
// The check before a run refuses exactly what writing the matte would, with
// the same status and reason, and leaves the folder as it was.
TEST(ImageFile, MatteTargetCheckAgreesWithTheWrite) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    std::ofstream(dir.file("existing.png")) << "previous";
    const cv::Mat matte(6, 8, CV_8UC1, cv::Scalar(200));
    for (const std::string name :
         {"new.png", "existing.png", "no/such/folder/out.png", "folder", "no-extension",
          "x.unknownformat", "x.tif", "existing.png/x.png", ""}) {
        SCOPED_TRACE(name);
        const std::string path = name.empty() ? dir.path().string() + "/" : dir.file(name);
        const auto before = othersIn(dir, {});
        const Status checked = checkMatteTarget(path);
        EXPECT_EQ(othersIn(dir, {}), before);
        EXPECT_EQ(textOf(dir.file("existing.png")), "previous");
        const Status written = writeImageFile(path, matte);
        EXPECT_EQ(checked.code(), written.code());
        EXPECT_EQ(checked.reason(), written.reason());
        if (written) std::filesystem::remove(path);
        std::ofstream(dir.file("existing.png")) << "previous";
    }
}

TEST(AtomicWrite, FailuresLeaveTheTargetAndNoRecognisableLeftovers) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    std::ofstream(dir.file("folder/inside")) << "x";
    EXPECT_EQ(writeFileAtomically(dir.file("folder"), "new", 3).code(), StatusCode::WriteFailed);
    EXPECT_EQ(writeFileAtomically(dir.file("no/such/folder/out.png"), "new", 3).code(),
              StatusCode::WriteFailed);
    EXPECT_EQ(writeFileAtomically(dir.path().string() + "/", "new", 3).code(),
              StatusCode::WriteFailed);
    EXPECT_TRUE(othersIn(dir, {"folder"}).empty());

    const std::string out = dir.file("out.png");
    std::ofstream(out) << "previous";
    const std::vector<char> big(1 << 20, 'b');
    std::set<std::string> leftovers;
    for (int run = 0; run < 2; ++run) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Files may grow to 4 kB: writing more kills the process.
            const struct rlimit fileSize { 4096, 4096 }, noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            writeFileAtomically(out, big.data(), big.size());
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_EQ(textOf(out), "previous");
        const auto others = othersIn(dir, {"folder", "out.png"});
        leftovers.insert(others.begin(), others.end());
        EXPECT_EQ(leftovers.size(), static_cast<std::size_t>(run + 1));
    }
    for (const std::string& name : leftovers) {
        EXPECT_EQ(name.rfind(".out.png.", 0), 0u) << name;
        EXPECT_GE(name.size(), std::string(".out.png.").size() + 6) << name;
    }
}
