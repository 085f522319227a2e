// From the first texture (LerpFactor 0) to the second (LerpFactor 1).
precision mediump float;

uniform sampler2D Texture0;
uniform sampler2D Texture1;
uniform mediump float LerpFactor;
varying mediump vec2 vTexCoord0;

void main(void)
{
    gl_FragColor = mix(texture2D(Texture0, vTexCoord0), texture2D(Texture1, vTexCoord0), LerpFactor);
}
