// Unlit colour: the vertex stage's colour (white without VERTEX_COLOR, MATERIAL_COLOR,
// COLOR_FILTER and OBJECT_ALPHA) times the texture (TEXTURED; its alpha only with TEXTURE_ALPHA).
precision mediump float;

#if defined(VERTEX_COLOR) || defined(MATERIAL_COLOR) || defined(COLOR_FILTER) || defined(OBJECT_ALPHA)
#define TINTED
varying lowp vec4 vColor;
#endif
#ifdef TEXTURED
uniform sampler2D Texture0;
varying mediump vec2 vTexCoord0;
#endif

void main(void)
{
    lowp vec4 color = vec4(1.0);
#ifdef TINTED
    color = vColor;
#endif
#ifdef TEXTURED
    lowp vec4 texel = texture2D(Texture0, vTexCoord0);
#ifdef TEXTURE_ALPHA
    color *= texel;
#else
    color.rgb *= texel.rgb;
#endif
#endif
    gl_FragColor = color;
}
