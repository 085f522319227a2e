// Unlit colour: the vertex colour (VERTEX_COLOR) or white, times the material colour
// (MATERIAL_COLOR), times the texture (TEXTURED; its alpha only with TEXTURE_ALPHA), times the
// colour filter (COLOR_FILTER), its alpha times the object's alpha (OBJECT_ALPHA).
precision mediump float;

#ifdef VERTEX_COLOR
varying lowp vec4 vColor;
#endif
#ifdef MATERIAL_COLOR
uniform lowp vec4 DiffuseColor;
#endif
#ifdef COLOR_FILTER
uniform lowp vec4 ColorFilter;
#endif
#ifdef OBJECT_ALPHA
uniform lowp float Object_Alpha;
#endif
#ifdef TEXTURED
uniform sampler2D Texture0;
varying mediump vec2 vTexCoord0;
#endif

void main(void)
{
    lowp vec4 color = vec4(1.0);
#ifdef VERTEX_COLOR
    color = vColor;
#endif
#ifdef MATERIAL_COLOR
    color *= DiffuseColor;
#endif
#ifdef TEXTURED
    lowp vec4 texel = texture2D(Texture0, vTexCoord0);
#ifdef TEXTURE_ALPHA
    color *= texel;
#else
    color.rgb *= texel.rgb;
#endif
#endif
#ifdef COLOR_FILTER
    color *= ColorFilter;
#endif
#ifdef OBJECT_ALPHA
    color.a *= Object_Alpha;
#endif
    gl_FragColor = color;
}
