// The pass writes no channel; only the texture fetch matters.
precision mediump float;

#ifdef CUBE
uniform samplerCube CommitCubeTexture;
#else
uniform sampler2D CommitTexture;
#endif
varying mediump vec2 vTexCoord0;

void main(void)
{
#ifdef CUBE
    gl_FragColor = textureCube(CommitCubeTexture, vec3(vTexCoord0, 1.0));
#else
    gl_FragColor = texture2D(CommitTexture, vTexCoord0);
#endif
}
