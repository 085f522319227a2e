// Unlit geometry: position through the world-view-projection matrix, a texture coordinate through
// the texture matrix (TEXTURED), and the colour that is the same for every fragment of a vertex:
// the vertex colour (VERTEX_COLOR) or white, times the material colour (MATERIAL_COLOR), times
// the colour filter (COLOR_FILTER), its alpha times the object's alpha (OBJECT_ALPHA). The
// material's values are vertex uniforms: a draw that changes only them leaves the fragment
// stage's state as it was (a software rasteriser rebuilds that state on every change of a
// fragment uniform), and the products are worked out per vertex, not per fragment.
attribute highp vec4 Vertex;
uniform highp mat4 WorldViewProjectionMatrix;

#if defined(VERTEX_COLOR) || defined(MATERIAL_COLOR) || defined(COLOR_FILTER) || defined(OBJECT_ALPHA)
#define TINTED
varying lowp vec4 vColor;
#endif
#ifdef VERTEX_COLOR
attribute lowp vec4 Color;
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
attribute mediump vec2 TexCoord0;
uniform highp mat4 TextureMatrix;
varying mediump vec2 vTexCoord0;
#endif

void main(void)
{
#ifdef TINTED
    lowp vec4 color = vec4(1.0);
#ifdef VERTEX_COLOR
    color = Color;
#endif
#ifdef MATERIAL_COLOR
    color *= DiffuseColor;
#endif
#ifdef COLOR_FILTER
    color *= ColorFilter;
#endif
#ifdef OBJECT_ALPHA
    color.a *= Object_Alpha;
#endif
    vColor = color;
#endif
#ifdef TEXTURED
    vTexCoord0 = (TextureMatrix * vec4(TexCoord0, 0.0, 1.0)).xy;
#endif
    gl_Position = WorldViewProjectionMatrix * Vertex;
}
