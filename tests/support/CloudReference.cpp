/*
 * Computes on the CPU the colour of one pixel of an animated flight through clouds. pixel() builds
 * a fresh Shader, whose main() places the camera on the winding path given by disp(), marches a
 * ray with render() and grades the result. render() asks map() for the cloud at each step. map()
 * also reads bsMo and prm1, so main() has to set both before it calls render().
 */
#include "CloudReference.h"

#include <algorithm>
#include <cmath>

// Every constant is a float literal and every operation a float operation, so nothing
// here is computed in double precision; the build compiles this file without
// contracting products and sums into fused operations, as the shading language
// evaluates each formula as written.
namespace CloudReference {
namespace {

struct Vec2 {
    float x, y;
};

struct Vec3 {
    float x, y, z;
};

struct Vec4 {
    float x, y, z, w;
};

Vec2 operator*(Vec2 a, float s)
{
    return {a.x * s, a.y * s};
}
Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 operator*(float s, Vec3 a)
{
    return {s * a.x, s * a.y, s * a.z};
}
Vec3 operator+(Vec3 a, float s)
{
    return {a.x + s, a.y + s, a.z + s};
}

float clampf(float x, float lo, float hi)
{
    return std::min(std::max(x, lo), hi);
}

float dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The vector must not be zero: the division would give NaN, which clampf() lets through.
Vec3 normalize(Vec3 v)
{
    const float length = std::sqrt(dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}

float mix(float a, float b, float x)
{
    return a * (1.0f - x) + b * x;
}
Vec3 mix(Vec3 a, Vec3 b, float x)
{
    return a * (1.0f - x) + b * x;
}

float smoothstep(float e0, float e1, float x)
{
    const float u = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

// The pair (x, y) times the turn matrix of angle a, as a row vector.
Vec2 rot(Vec2 v, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    return {v.x * c + v.y * s, v.x * -s + v.y * c};
}

// The bounds may come in falling order, which turns the ramp round: linstep(4.0, -2.5, 0.75) is
// -3.25 / -6.5 = 0.5, and a larger x gives less.
float linstep(float mn, float mx, float x)
{
    return clampf((x - mn) / (mx - mn), 0.0f, 1.0f);
}

Vec2 disp(float t)
{
    return Vec2{std::sin(t * 0.22f), std::cos(t * 0.175f)} * 2.0f;
}

// The octave matrix, with every entry scaled once; row i gives component i of the product.
const float m3[3][3] = {
    {0.33338f * 1.93f, 0.56034f * 1.93f, -0.71817f * 1.93f},
    {-0.87887f * 1.93f, 0.32651f * 1.93f, -0.15323f * 1.93f},
    {0.15162f * 1.93f, 0.69596f * 1.93f, 0.61339f * 1.93f},
};

struct Shader {
    float iTime;
    Vec2 iResolution;
    Vec2 bsMo{0.0f, 0.0f};
    // Runs from 0 to 1 with time; it strengthens the twist and the waves in map() and shifts the
    // level at which cloud forms.
    float prm1 = 0.0f;

    Vec2 map(Vec3 p) const;
    Vec4 render(Vec3 ro, Vec3 rd) const;
    Colour main(float fragX, float fragY);
};

// Returns the cloud value at p in x, higher meaning denser, and the squared distance from the path
// in y. The distance is taken before p is twisted.
Vec2 Shader::map(Vec3 p) const
{
    const Vec2 path = disp(p.z);
    const Vec2 offset{p.x - path.x, p.y - path.y};
    const float cl = offset.x * offset.x + offset.y * offset.y;
    const Vec2 twisted =
        rot({p.x, p.y}, std::sin(p.z + iTime) * (0.1f + prm1 * 0.05f) + iTime * 0.09f);
    p = Vec3{twisted.x, twisted.y, p.z} * 0.61f;
    float d = 0.0f;
    float z = 1.0f;
    float trk = 1.0f;
    const float dspAmp = 0.1f + prm1 * 0.2f;
    // Five octaves, each weighing 0.57 of the one before. The right side is complete before p
    // changes, so all three waves read the old p.
    for (int i = 0; i < 5; ++i) {
        const float wave = iTime * trk * 0.8f;
        p = p + Vec3{std::sin(p.z * 0.75f * trk + wave) * dspAmp,
                     std::sin(p.x * 0.75f * trk + wave) * dspAmp,
                     std::sin(p.y * 0.75f * trk + wave) * dspAmp};
        d -= std::abs(dot({std::cos(p.x), std::cos(p.y), std::cos(p.z)},
                          {std::sin(p.y), std::sin(p.z), std::sin(p.x)}) *
                      z);
        z *= 0.57f;
        trk *= 1.4f;
        p = Vec3{dot({m3[0][0], m3[0][1], m3[0][2]}, p), dot({m3[1][0], m3[1][1], m3[1][2]}, p),
                 dot({m3[2][0], m3[2][1], m3[2][2]}, p)};
    }
    // d is zero or negative here; the absolute value folds it about -3 * prm1, so the same noise
    // forms different clouds as prm1 moves.
    d = std::abs(d + prm1 * 3.0f) + prm1 * 0.3f - 2.5f + bsMo.y;
    // The squared distance thickens the cloud away from the path and keeps the way along it open:
    // 10 adds 2.0.
    return {d + cl * 0.2f + 0.25f, cl};
}

// Gathers colour and opacity from front to back, in at most 130 steps, and stops once what lies
// behind would hardly show.
Vec4 Shader::render(Vec3 ro, Vec3 rd) const
{
    Vec4 rez{0.0f, 0.0f, 0.0f, 0.0f};
    float t = 1.5f;
    float fogT = 0.0f;
    for (int i = 0; i < 130; ++i) {
        if (rez.w > 0.99f)
            break;
        const Vec3 pos = ro + t * rd;
        const Vec2 mpv = map(pos);
        const float s = mpv.x;
        const float den = clampf(s - 0.3f, 0.0f, 1.0f) * 1.12f;
        const float dn = clampf(s + 2.0f, 0.0f, 3.0f);
        Vec4 col{0.0f, 0.0f, 0.0f, 0.0f};
        if (s > 0.6f) {
            const float wave = std::sin(pos.z * 0.4f) * 0.5f;
            col = {std::sin(5.0f + mpv.y * 0.1f + wave + 1.8f) * 0.5f + 0.5f,
                   std::sin(0.4f + mpv.y * 0.1f + wave + 1.8f) * 0.5f + 0.5f,
                   std::sin(0.2f + mpv.y * 0.1f + wave + 1.8f) * 0.5f + 0.5f, 0.08f};
            const float density = den * den * den;
            col = {col.x * density, col.y * density, col.z * density, col.w * density};
            const float darkening = linstep(4.0f, -2.5f, s) * 2.3f;
            col.x *= darkening;
            col.y *= darkening;
            col.z *= darkening;
            // Light is estimated from how much thinner the cloud is at two points offset along all
            // three axes. The lower bounds keep a trace of it everywhere.
            const float dif = clampf((den - map(pos + 0.8f).x) / 9.0f, 0.001f, 1.0f) +
                              clampf((den - map(pos + 0.35f).x) / 2.5f, 0.001f, 1.0f);
            col.x *= den * (0.005f + 1.5f * 0.033f * dif);
            col.y *= den * (0.045f + 1.5f * 0.07f * dif);
            col.z *= den * (0.075f + 1.5f * 0.03f * dif);
        }
        // fogC is the fog up to t; only its growth since the last step is added, so the total
        // hardly depends on step length. Clear air gets it too.
        const float fogC = std::exp(t * 0.2f - 2.2f);
        const float fog = clampf(fogC - fogT, 0.0f, 1.0f);
        col = {col.x + 0.06f * fog, col.y + 0.11f * fog, col.z + 0.11f * fog, col.w + 0.1f * fog};
        fogT = fogC;
        // Only the light still let through counts: at opacity 0.75, a sample of opacity 0.1 adds
        // 0.025.
        const float weight = 1.0f - rez.w;
        rez = {rez.x + col.x * weight, rez.y + col.y * weight, rez.z + col.z * weight,
               rez.w + col.w * weight};
        // Steps shorten in cloud: s = 0 gives 0.3, s = 0.5 gives 0.1875, and from s = 1 the lower
        // bound 0.09 holds.
        t += clampf(0.5f - dn * dn * 0.05f, 0.09f, 0.3f);
    }
    return {clampf(rez.x, 0.0f, 1.0f), clampf(rez.y, 0.0f, 1.0f), clampf(rez.z, 0.0f, 1.0f),
            clampf(rez.w, 0.0f, 1.0f)};
}

float getsat(Vec3 c)
{
    const float ma = std::max(std::max(c.x, c.y), c.z);
    return (ma - std::min(std::min(c.x, c.y), c.z)) / ma;
}

// Mixes two colours, then pushes the mixture away from grey by the saturation it lost. (1, 0.5, 0)
// and (0, 0.5, 1) at 0.25 mix to (0.75, 0.5, 0.25), which becomes about (0.95, 0.5, 0.05).
Vec3 iLerp(Vec3 a, Vec3 b, float x)
{
    const Vec3 ic = mix(a, b, x);
    const Vec3 away{2.0f * ic.x - ic.y - ic.z, 2.0f * ic.y - ic.x - ic.z,
                    2.0f * ic.z - ic.y - ic.x};
    const auto clamped = [](Vec3 v) {
        return Vec3{clampf(v.x, 0.0f, 1.0f), clampf(v.y, 0.0f, 1.0f), clampf(v.z, 0.0f, 1.0f)};
    };
    // The shader returns a grey mixture unchanged, as its direction away from grey is zero.
    if (dot(away, away) == 0.0f)
        return clamped(ic);
    const float sd = std::abs(getsat(ic) - mix(getsat(a), getsat(b), x));
    const Vec3 dir = normalize(away);
    const float lgt = dot({1.0f, 1.0f, 1.0f}, ic);
    const float ff = dot(dir, normalize(ic));
    return clamped(ic + 1.5f * dir * sd * ff * lgt);
}

Colour Shader::main(float fragX, float fragY)
{
    const Vec2 q{fragX / iResolution.x, fragY / iResolution.y};
    const Vec2 p{(fragX - 0.5f * iResolution.x) / iResolution.y,
                 (fragY - 0.5f * iResolution.y) / iResolution.y};
    bsMo = {-0.5f * iResolution.x / iResolution.y, -0.5f * iResolution.y / iResolution.y};

    const float time = 3.0f * iTime;
    Vec3 ro{0.5f * std::sin(iTime), 0.0f, time};
    const float dspAmp = 0.85f;
    const Vec2 path = disp(ro.z) * dspAmp;
    ro.x += path.x;
    ro.y += path.y;
    const float tgtDst = 3.5f;
    const Vec2 ahead = disp(time + tgtDst) * dspAmp;
    // Points backwards, from the point ahead to the camera, hence the minus sign in rd.
    const Vec3 target = normalize(ro - Vec3{ahead.x, ahead.y, time + tgtDst});
    // Shifted only after target is known, so the camera moves sideways without turning.
    ro.x -= bsMo.x * 2.0f;
    Vec3 rightdir = normalize(cross(target, {0.0f, 1.0f, 0.0f}));
    const Vec3 updir = normalize(cross(rightdir, target));
    // Not a repeat of the first cross product: the swapped roles reverse the sign, so for a view
    // along +z rightdir ends as -x.
    rightdir = normalize(cross(updir, target));
    Vec3 rd = normalize(p.x * rightdir + p.y * updir - target);
    const Vec2 turned = rot({rd.x, rd.y}, -disp(time + 3.5f).x * 0.2f + bsMo.x);
    rd.x = turned.x;
    rd.y = turned.y;

    prm1 = smoothstep(-0.4f, 0.4f, std::sin(iTime * 0.3f));
    const Vec4 scn = render(ro, rd);

    Vec3 c{scn.x, scn.y, scn.z};
    // Blends towards the colour with red and blue swapped as prm1 rises; at least 0.05 of the
    // original order stays.
    c = iLerp({c.z, c.y, c.x}, c, clampf(1.0f - prm1, 0.05f, 1.0f));
    c = {std::pow(c.x, 0.55f) * 1.0f, std::pow(c.y, 0.65f) * 0.97f, std::pow(c.z, 0.6f) * 0.9f};
    // The product is 1 at the centre and 0 on the border, so brightness falls from 1 to 0.3.
    const float vignette =
        std::pow(16.0f * q.x * q.y * (1.0f - q.x) * (1.0f - q.y), 0.12f) * 0.7f + 0.3f;
    return {c.x * vignette, c.y * vignette, c.z * vignette};
}

} // namespace

Colour pixel(float fragX, float fragY, float time, float width, float height)
{
    Shader shader{time, {width, height}};
    return shader.main(fragX, fragY);
}

} // namespace CloudReference
