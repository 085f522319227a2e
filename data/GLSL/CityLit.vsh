// The city's surfaces under the day cycle: the vertex colour is the surface's baked light (its
// lightmap), weighed by the lightmap percentages of the hour (the current lightmap and the one
// it fades from, the same here), times the main light (the sun's or the moon's ambient and its
// diffuse by the normal) plus the lightmap's own light at night (the boost).
attribute highp vec4 Vertex;
attribute lowp vec4 Color;
attribute mediump vec2 TexCoord0;
attribute mediump vec3 Normal;
uniform highp mat4 WorldViewProjectionMatrix;
uniform highp mat4 TextureMatrix;
uniform mediump vec3 Light0DirectionOS;
uniform mediump vec4 Light0AmbientColor;
uniform mediump vec4 Light0DiffuseColor;
uniform mediump vec4 global_lmpercentage0;
uniform mediump vec4 global_lmpercentage1;
uniform mediump float global_lmboost;
varying mediump vec3 vLight;
varying lowp float vAlpha;
varying mediump vec2 vTexCoord0;

// The light the lightmap gives at full boost: street lamps and lit windows, warm.
const mediump vec3 kLampLight = vec3(0.14, 0.12, 0.08);

void main(void)
{
    mediump vec3 lightmap = Color.rgb * (global_lmpercentage0.rgb + global_lmpercentage1.rgb);
    mediump float facing = max(dot(Normal, Light0DirectionOS), 0.0);
    mediump vec3 light = Light0AmbientColor.rgb + Light0DiffuseColor.rgb * facing + kLampLight * global_lmboost;
    vLight = lightmap * light;
    vAlpha = Color.a;
    vTexCoord0 = (TextureMatrix * vec4(TexCoord0, 0.0, 1.0)).xy;
    gl_Position = WorldViewProjectionMatrix * Vertex;
}
