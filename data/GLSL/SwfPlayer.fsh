// The movie player's colour: texel (alpha-only textures read as white through the channel
// constant) times the vertex colour plus the additive colour, then shaped for the technique's
// blending. BLUR_H and BLUR_V take five texels along one axis at blur-size steps; COLOR_MATRIX
// transforms the texel; DEMULTIPLY undoes premultiplied alpha; PREMULTIPLY writes it; OVERLAY
// writes the factor its blending (destination times twice the source) needs.
precision mediump float;

varying lowp vec4 vColor;
varying mediump vec2 vTexCoord0;
uniform sampler2D SwfTexture;
uniform lowp vec4 DiffuseColor;
uniform mediump vec4 SwfAdditive;
#if defined(BLUR_H) || defined(BLUR_V)
uniform mediump float SwfBlurSize;
#endif
#ifdef COLOR_MATRIX
uniform mediump mat4 SwfColorMatrix;
uniform mediump vec4 SwfColorOffset;
#endif

void main(void)
{
#if defined(BLUR_H) || defined(BLUR_V)
#ifdef BLUR_H
    mediump vec2 step = vec2(SwfBlurSize, 0.0);
#else
    mediump vec2 step = vec2(0.0, SwfBlurSize);
#endif
    mediump vec4 texel = (texture2D(SwfTexture, vTexCoord0 - 2.0 * step) + 4.0 * texture2D(SwfTexture, vTexCoord0 - step) +
                          6.0 * texture2D(SwfTexture, vTexCoord0) + 4.0 * texture2D(SwfTexture, vTexCoord0 + step) +
                          texture2D(SwfTexture, vTexCoord0 + 2.0 * step)) / 16.0 + DiffuseColor;
#else
    mediump vec4 texel = texture2D(SwfTexture, vTexCoord0) + DiffuseColor;
#endif
#ifdef DEMULTIPLY
    texel.rgb = texel.a > 0.0 ? texel.rgb / texel.a : vec3(0.0);
#endif
#ifdef COLOR_MATRIX
    texel = SwfColorMatrix * texel + SwfColorOffset;
#endif
    mediump vec4 color = clamp(vColor * texel + SwfAdditive, 0.0, 1.0);
#ifdef PREMULTIPLY
    color.rgb *= color.a;
#endif
#ifdef OVERLAY
    color = vec4(0.5 + color.a * (color.rgb - 0.5), 0.5);
#endif
    gl_FragColor = color;
}
