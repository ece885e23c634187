#ifdef GL_ES
precision mediump int;
precision mediump float;
#endif

// One ray per pixel through a bent periodic density field. The image depends only on
// iTime and the view size; nothing is carried between pixels or frames.

uniform float iTime;
uniform float iWidth;
uniform float iHeight;
// Where the view's lower-left pixel lies in a picture of iWidth by iHeight pixels that
// several views share, one part each (a picture across all screens); zero for a view
// that shows the whole picture.
uniform vec2 iOffset;

vec2 iResolution;
vec2 bsMo = vec2(0.0);
float prm1 = 0.0;

// Rows of a turn-and-grow matrix: each octave rotates the point and raises its frequency.
const mat3 m3 = mat3(0.33338, 0.56034, -0.71817, -0.87887, 0.32651, -0.15323, 0.15162, 0.69596,
                     0.61339) * 1.93;

mat2 rot(in float a)
{
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

float linstep(in float mn, in float mx, in float x)
{
    return clamp((x - mn) / (mx - mn), 0.0, 1.0);
}

// The winding path the camera follows, as an offset in x and y at depth t.
vec2 disp(float t)
{
    return vec2(sin(t * 0.22), cos(t * 0.175)) * 2.0;
}

// Density s (cloud above 0.6) and the squared distance cl from the path axis.
vec2 map(vec3 p)
{
    vec2 offset = p.xy - disp(p.z);
    float cl = dot(offset, offset);
    p.xy *= rot(sin(p.z + iTime) * (0.1 + prm1 * 0.05) + iTime * 0.09);
    p *= 0.61;
    float d = 0.0;
    float z = 1.0;
    float trk = 1.0;
    float dspAmp = 0.1 + prm1 * 0.2;
    for (int i = 0; i < 5; i++) {
        p += sin(p.zxy * 0.75 * trk + iTime * trk * 0.8) * dspAmp;
        d -= abs(dot(cos(p), sin(p.yzx)) * z);
        z *= 0.57;
        trk *= 1.4;
        p = p * m3;
    }
    d = abs(d + prm1 * 3.0) + prm1 * 0.3 - 2.5 + bsMo.y;
    return vec2(d + cl * 0.2 + 0.25, cl);
}

// The density doubles as a distance estimate: thin regions are crossed in long steps.
// Fog is added as the difference of its integral, so uneven steps do not change it.
vec4 render(in vec3 ro, in vec3 rd)
{
    vec4 rez = vec4(0.0);
    float t = 1.5;
    float fogT = 0.0;
    for (int i = 0; i < 130; i++) {
        if (rez.a > 0.99)
            break;
        vec3 pos = ro + t * rd;
        vec2 mpv = map(pos);
        float den = clamp(mpv.x - 0.3, 0.0, 1.0) * 1.12;
        float dn = clamp(mpv.x + 2.0, 0.0, 3.0);
        vec4 col = vec4(0.0);
        if (mpv.x > 0.6) {
            col = vec4(sin(vec3(5.0, 0.4, 0.2) + mpv.y * 0.1 + sin(pos.z * 0.4) * 0.5 + 1.8) * 0.5 +
                           0.5,
                       0.08);
            col *= den * den * den;
            col.rgb *= linstep(4.0, -2.5, mpv.x) * 2.3;
            float dif = clamp((den - map(pos + 0.8).x) / 9.0, 0.001, 1.0) +
                        clamp((den - map(pos + 0.35).x) / 2.5, 0.001, 1.0);
            col.rgb *= den * (vec3(0.005, 0.045, 0.075) + 1.5 * vec3(0.033, 0.07, 0.03) * dif);
        }
        float fogC = exp(t * 0.2 - 2.2);
        col += vec4(0.06, 0.11, 0.11, 0.1) * clamp(fogC - fogT, 0.0, 1.0);
        fogT = fogC;
        rez = rez + col * (1.0 - rez.a);
        t += clamp(0.5 - dn * dn * 0.05, 0.09, 0.3);
    }
    return clamp(rez, 0.0, 1.0);
}

float getsat(vec3 c)
{
    float ma = max(max(c.r, c.g), c.b);
    return (ma - min(min(c.r, c.g), c.b)) / ma;
}

// Linear mixing loses saturation; push the mixture away from grey by what it lost.
vec3 iLerp(in vec3 a, in vec3 b, in float x)
{
    vec3 ic = mix(a, b, x);
    vec3 away = vec3(2.0 * ic.r - ic.g - ic.b, 2.0 * ic.g - ic.r - ic.b, 2.0 * ic.b - ic.g - ic.r);
    // A grey mixture has no direction away from grey, and nothing to correct.
    if (dot(away, away) == 0.0)
        return clamp(ic, 0.0, 1.0);
    float sd = abs(getsat(ic) - mix(getsat(a), getsat(b), x));
    vec3 dir = normalize(away);
    float lgt = dot(vec3(1.0, 1.0, 1.0), ic);
    float ff = dot(dir, normalize(ic));
    return clamp(ic + 1.5 * dir * sd * ff * lgt, 0.0, 1.0);
}

void main()
{
    iResolution = vec2(iWidth, iHeight);
    vec2 fragCoord = gl_FragCoord.xy + iOffset;
    vec2 q = fragCoord / iResolution;
    vec2 p = (fragCoord - 0.5 * iResolution) / iResolution.y;
    bsMo = -0.5 * iResolution / iResolution.y;

    float time = 3.0 * iTime;
    vec3 ro = vec3(0.5 * sin(iTime), 0.0, time);
    float dspAmp = 0.85;
    ro.xy += disp(ro.z) * dspAmp;
    float tgtDst = 3.5;
    vec3 target = normalize(ro - vec3(disp(time + tgtDst) * dspAmp, time + tgtDst));
    ro.x -= bsMo.x * 2.0;
    vec3 rightdir = normalize(cross(target, vec3(0.0, 1.0, 0.0)));
    vec3 updir = normalize(cross(rightdir, target));
    rightdir = normalize(cross(updir, target));
    vec3 rd = normalize(p.x * rightdir + p.y * updir - target);
    rd.xy *= rot(-disp(time + 3.5).x * 0.2 + bsMo.x);

    prm1 = smoothstep(-0.4, 0.4, sin(iTime * 0.3));
    vec4 scn = render(ro, rd);

    vec3 c = scn.rgb;
    c = iLerp(c.bgr, c.rgb, clamp(1.0 - prm1, 0.05, 1.0));
    c = pow(c, vec3(0.55, 0.65, 0.6)) * vec3(1.0, 0.97, 0.9);
    // A scaled view's framebuffer may reach a fraction of a pixel beyond the picture, where
    // the product turns negative and pow would be undefined: there it is the edge's 0.
    c *= pow(max(16.0 * q.x * q.y * (1.0 - q.x) * (1.0 - q.y), 0.0), 0.12) * 0.7 + 0.3;
    gl_FragColor = vec4(c, 1.0);
}
