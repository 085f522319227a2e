/*
 * Checks matrices, rectangles, colour transforms, quaternions and image buffers against results
 * small enough to work out by hand. Objects carry their state down a test: the rotated matrix goes
 * on to move a rectangle, a changed colour transform is chained again, and the quaternion feeds
 * the rotation of a 4x4 matrix, so the order of statements matters. The image factories return raw
 * pointers, which the test deletes itself.
 */
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace swfplayer;

namespace {

TEST(SwfGeometry, MatrixOperations) {
    struct Inverse {
        SwfMatrix in;
        SwfMatrix out;
    };
    SwfMatrix scaled;
    scaled.a = 2;
    scaled.d = 4;
    scaled.tx = 10;
    SwfMatrix scaledInverse;
    scaledInverse.a = 0.5f;
    scaledInverse.d = 0.25f;
    scaledInverse.tx = -5;
    // A determinant of 0 leaves nothing to divide by: the result keeps unit scale and only negates
    // the translation, (3, -7) to (-3, 7).
    SwfMatrix singular;
    singular.a = 0;
    singular.d = 0;
    singular.tx = 3;
    singular.ty = -7;
    SwfMatrix singularInverse;
    singularInverse.tx = -3;
    singularInverse.ty = 7;
    SwfMatrix huge;   // the determinant overflows to infinity: every element clamps to 0
    huge.a = 3e38f;
    huge.d = 3e38f;
    SwfMatrix hugeInverse;
    hugeInverse.a = 0;
    hugeInverse.d = 0;
    for (const Inverse& c : {Inverse{scaled, scaledInverse}, Inverse{singular, singularInverse}, Inverse{huge, hugeInverse}}) {
        SwfMatrix m;
        m.setInverse(c.in);
        EXPECT_FLOAT_EQ(m.a, c.out.a);
        EXPECT_FLOAT_EQ(m.b, c.out.b);
        EXPECT_FLOAT_EQ(m.c, c.out.c);
        EXPECT_FLOAT_EQ(m.d, c.out.d);
        EXPECT_FLOAT_EQ(m.tx, c.out.tx);
        EXPECT_FLOAT_EQ(m.ty, c.out.ty);
    }

    SwfMatrix mirrored;
    // A flipped x axis is a mirror and not a half turn, so the angle must come out as 0 instead of
    // pi.
    mirrored.a = -1;
    EXPECT_FLOAT_EQ(mirrored.getRotation(), 0.0f);
    SwfMatrix turned;
    turned.setScaleRotation(2, 3, float(M_PI / 2));
    EXPECT_NEAR(turned.a, 0, 1e-6);
    EXPECT_NEAR(turned.b, -3, 1e-6);
    EXPECT_NEAR(turned.c, 2, 1e-6);
    EXPECT_NEAR(turned.getRotation(), M_PI / 2, 1e-6);

    SwfRect r{0, 10, 0, 20};
    turned.tx = 100;
    // With the diagonal at 0, x' = -3y + 100 and y' = 2x. For y from 0 to 20, x' runs from 100
    // down to 40, so the limits have to be put in order again after the transform.
    turned.transformRect(&r);
    EXPECT_NEAR(r.xmin, 40, 1e-4);
    EXPECT_NEAR(r.xmax, 100, 1e-4);
    EXPECT_NEAR(r.ymin, 0, 1e-4);
    EXPECT_NEAR(r.ymax, 20, 1e-4);

    SwfMatrix from, to, mid;
    to.a = 3;
    to.tx = 40;
    mid.lerp(from, to, 0.25f);
    EXPECT_FLOAT_EQ(mid.a, 1.5f);
    EXPECT_FLOAT_EQ(mid.tx, 10);
}

TEST(SwfGeometry, ColourTransformsAndColours) {
    SwfCxform doubling;
    for (auto& channel : doubling.m) {
        channel[0] = 2;
        channel[1] = 10;
    }
    struct Channel {
        uint8_t in, out;
    };
    // Multiply, add, then clamp to a byte: 200 * 2 + 10 = 410 becomes 255. A plain cast would wrap
    // it to 154.
    for (const Channel& c : {Channel{200, 255}, Channel{100, 210}, Channel{0, 10}}) {
        SwfColor color{c.in, c.in, c.in, c.in};
        SwfColor result = doubling.transformColor(color);
        EXPECT_EQ(result.r, c.out);
        EXPECT_EQ(result.a, c.out);
    }
    SwfCxform darken;
    darken.m[0][0] = 0.5f;
    darken.m[0][1] = -200;
    EXPECT_EQ(darken.transformColor(SwfColor{100, 0, 0, 0}).r, 0);

    // Applied after the doubling: add = -200 + 0.5 * 10, mult = 0.5 * 2.
    SwfCxform chained = darken;
    chained.concatenate(doubling);
    EXPECT_FLOAT_EQ(chained.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(chained.m[0][1], -195.0f);
    // A factor that is not finite after the product is set to 0, so infinity cannot spread through
    // later chaining.
    chained.m[1][0] = std::numeric_limits<float>::infinity();
    chained.concatenate(doubling);
    EXPECT_EQ(chained.m[1][0], 0.0f);
    doubling.m[2][1] = 400;
    doubling.clamp();
    EXPECT_FLOAT_EQ(doubling.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(doubling.m[2][1], 255.0f);

    SwfColor mixed;
    // The halfway value 127.5 rounds up to 128; truncation would give 127.
    mixed.lerp(SwfColor{0, 0, 0, 0}, SwfColor{255, 255, 255, 255}, 0.5f);
    EXPECT_EQ(mixed.r, 128);
    EXPECT_EQ(mixed.a, 128);

    float a[4] = {0, 1, 2, 3}, b[4] = {4, 5, 6, 7}, out[4];
    swf_lerp4(a, b, 0.5f, out);
    EXPECT_FLOAT_EQ(out[3], 5);
    EXPECT_FLOAT_EQ(swf_point_length(3, 4), 5);
}

TEST(SwfGeometry, ThreeDimensionalPlacement) {
    SwfQuat q;
    // A zero axis has no direction to normalize, so the identity rotation comes back.
    q.fromAxisAngle(90, 0, 0, 0);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.w, 1);
    // The angle is in degrees and the axis need not have unit length: (0, 0, 2) is normalized,
    // then half of 90 degrees gives sin 45 and cos 45, both sqrt(0.5).
    q.fromAxisAngle(90, 0, 0, 2);
    EXPECT_NEAR(q.z, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-6);

    SwfVec3 v{3, 0, 4};
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);

    SwfMatrix flat;
    flat.a = 2;
    flat.tx = 5;
    flat.ty = 6;
    SwfMatrix4 m;
    m.fromMatrix(flat);
    EXPECT_EQ(m.at(0, 0), 2);
    EXPECT_EQ(m.at(0, 3), 5);
    EXPECT_EQ(m.at(1, 3), 6);
    // The shift is applied ahead of the matrix's own scale, so x moves by 1 * 2 while the unscaled
    // y moves by just 2.
    m.translate(1, 2, 3);
    EXPECT_EQ(m.at(0, 3), 7);   // 5 + 1 * 2
    EXPECT_EQ(m.at(1, 3), 8);
    EXPECT_EQ(m.at(2, 3), 3);

    // A quarter turn about z maps x onto y; the inverse brings it back.
    SwfMatrix4 r;
    r.rotate(q.x, q.y, q.z, q.w);
    EXPECT_NEAR(r.at(1, 0), 1, 1e-6);
    EXPECT_NEAR(r.at(0, 1), -1, 1e-6);
    SwfMatrix4 product = m;
    product.multiply(r);
    SwfMatrix4 inverse = product;
    inverse.invert();
    product.multiply(inverse);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1 : 0, 1e-5) << i;
}

TEST(SwfGeometry, ImageBuffers) {
    struct Case {
        SwfImage* image;
        int32_t kind, pitch;
    };
    // RGB rows are padded to a multiple of 4 bytes: 5 * 3 = 15 becomes 16, while 4 * 3 = 12 stays.
    // Alpha rows get no padding, so 5 stays 5.
    const Case cases[] = {
        {make_image_rgb(5, 2), SwfImage::kRgb, 16},
        {make_image_rgb(4, 2), SwfImage::kRgb, 12},
        {make_image_rgba(5, 2), SwfImage::kRgba, 20},
        {make_image_alpha(5, 2), SwfImage::kAlpha, 5},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.image, nullptr);
        EXPECT_EQ(c.image->kind, c.kind);
        EXPECT_EQ(c.image->pitch, c.pitch);
        EXPECT_EQ(c.image->rowPointer(1), c.image->data + c.pitch);
        c.image->rowPointer(1)[c.pitch - 1] = 0xAB;   // the last byte of the block (ASan)
        delete c.image;
    }
    SwfImageRgba* rgba = make_image_rgba(3, 3);
    rgba->setPixel(2, 1, 1, 2, 3, 4);
    EXPECT_EQ(rgba->rowPointer(1)[8], 1);
    EXPECT_EQ(rgba->rowPointer(1)[11], 4);
    delete rgba;

    // Blocks beyond a signed 32-bit count are refused, not wrapped.
    EXPECT_EQ(make_image_rgba(1 << 15, 1 << 14), nullptr);
    // This needs 3e10 bytes, far beyond the limit. The rgba case before it is the tight one: 2^15
    // * 2^14 * 4 is 2^31, one more than a signed 32-bit count can hold.
    EXPECT_EQ(make_image_rgb(100000, 100000), nullptr);
    EXPECT_EQ(make_image_alpha(-1, 4), nullptr);
    SwfImageAlpha* empty = make_image_alpha(0, 0);
    ASSERT_NE(empty, nullptr);
    delete empty;
}

} // namespace
