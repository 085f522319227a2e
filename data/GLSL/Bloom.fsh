// Bloom composite of the frame: the scene times sceneFactor, plus bloomFactor times the glow,
// the mean of what exceeds bloomThreshold over nine samples around the pixel (a 3 x 3 grid
// BLOOM_SPREAD apart in texture coordinates, so the glow reaches as far on any screen size).
precision mediump float;

uniform sampler2D texture0;
uniform mediump vec3 bloomThreshold;
uniform mediump vec3 bloomFactor;
uniform mediump vec3 sceneFactor;
varying mediump vec2 vTexCoord0;

const mediump vec2 BLOOM_SPREAD = vec2(0.02, 0.03);

mediump vec3 bright(mediump vec2 uv)
{
    return max(texture2D(texture0, uv).rgb - bloomThreshold, 0.0);
}

void main(void)
{
    mediump vec3 scene = texture2D(texture0, vTexCoord0).rgb;
    mediump vec3 glow = vec3(0.0);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            glow += bright(vTexCoord0 + vec2(float(i), float(j)) * BLOOM_SPREAD);
    gl_FragColor = vec4(scene * sceneFactor + glow * (bloomFactor / 9.0), 1.0);
}
