// The texture under the light the vertices worked out (CityLit.vsh).
precision mediump float;

uniform sampler2D Texture0;
varying mediump vec3 vLight;
varying lowp float vAlpha;
varying mediump vec2 vTexCoord0;

void main(void)
{
    gl_FragColor = vec4(texture2D(Texture0, vTexCoord0).rgb * vLight, vAlpha);
}
